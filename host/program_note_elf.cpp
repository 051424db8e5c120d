// The details of the window host, as an ELF note in the file.
#include "core/release/program_note_elf.h"

namespace {

constexpr std::string_view kFileName = "marrowgate";
[[gnu::used, gnu::section(".note.marrowgate"), gnu::aligned(4)]] constexpr auto kProgramNote =
    marrowgate::elf_note::noteOf<marrowgate::elf_note::descriptionSize(kFileName)>(kFileName);

}  // namespace
