// What the tests of the board file share: files read and written whole,
// one session registered, temporaries looked for, a lock left behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/store/board_file.h"
#include "run_loop.h"
#include "system/test_system.h"

namespace marrowgate::testing {

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline Result<Done> registerOne(const BoardFile& file, std::string id) {
  return runLoop(file.apply([&](const Board& board) { return board.registerSession(id, "p", id, DateTime::now()); }));
}

inline std::vector<std::string> strayTemporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
  }
  return found;
}

// A lock file as a writer that keeps only the file leaves it (another
// program, or an older build), naming the holder and last changed age ago.
// By default the holder is another process, which runs.
inline void leaveLock(const std::string& boardPath, std::chrono::seconds age, int holder = anotherRunningProcessId()) {
  writeText(boardPath + ".lock", std::to_string(holder));
  std::filesystem::last_write_time(boardPath + ".lock", std::filesystem::file_time_type::clock::now() - age);
}

}  // namespace marrowgate::testing
