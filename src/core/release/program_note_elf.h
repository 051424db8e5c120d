// A program's details as an ELF note in the section ".note.marrowgate",
// where `readelf -p .note.marrowgate` (or `readelf -n`) shows them: owner
// "Marrowgate", type 1, and as description the details' strings, each
// "Key=Value" ended by a NUL. Included by the ELF platform's note files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/release/program_details.h"
#include "core/release/program_version.h"

namespace marrowgate::elf_note {

constexpr ProgramDetailStrings stringsOf(std::string_view fileName) {
  return programDetailStrings(programDescription(fileName), fileName, kProgramVersion);
}

constexpr std::size_t descriptionSize(std::string_view fileName) {
  std::size_t size = 0;
  for (const auto& [key, value] : stringsOf(fileName)) size += key.size() + 1 + value.size() + 1;
  return size;
}

template <std::size_t Size>
struct alignas(4) Note {
  std::uint32_t nameSize = 11;  // "Marrowgate" and its NUL
  std::uint32_t descriptionSize = Size;
  std::uint32_t type = 1;
  std::array<char, 12> name{'M', 'a', 'r', 'r', 'o', 'w', 'g', 'a', 't', 'e', '\0', '\0'};
  std::array<char, (Size + 3) / 4 * 4> description{};
};

template <std::size_t Size>
constexpr Note<Size> noteOf(std::string_view fileName) {
  Note<Size> note;
  std::size_t at = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) note.description[at++] = c;
  };
  for (const auto& [key, value] : stringsOf(fileName)) {
    put(key);
    put("=");
    put(value);
    note.description[at++] = '\0';
  }
  return note;
}

}  // namespace marrowgate::elf_note
