// Registers sessions on a board from a process of its own, so that tests can
// run several writers against one store at once.
//
//   store_writer BOARD_FILE PREFIX COUNT [stop]
//
// registers the sessions PREFIX-0 .. PREFIX-(COUNT-1), one locked update
// each, and exits 0 when every update succeeded. With "stop" the process
// stops itself inside its first update, holding the lock, as a
// writer on a stalled disk or a stopped process would.
#include <cstdio>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/store/board_file.h"
#include "system/test_system.h"

int main(int argc, char** argv) {
  using namespace marrowgate;
  if (argc != 4 && argc != 5) return 64;
  bool stop = argc == 5 && std::string(argv[4]) == "stop";
  BoardFile file{std::string(argv[1])};
  std::string prefix = argv[2];
  int count = std::stoi(argv[3]);
  int failures = 0;
  boost::asio::io_context loop;
  boost::asio::co_spawn(
      loop,
      [&]() -> boost::asio::awaitable<void> {
        for (int i = 0; i < count; ++i) {
          std::string id = prefix + "-" + std::to_string(i);
          auto done = co_await file.apply([&](const Board& board) {
            if (std::exchange(stop, false)) testing::stopThisProcess();
            return board.registerSession(id, prefix, id, DateTime::now());
          });
          if (!done) {
            std::fprintf(stderr, "%s\n", done.failure().message.c_str());
            ++failures;
          }
        }
      },
      boost::asio::detached);
  loop.run();
  return failures == 0 ? 0 : 1;
}
