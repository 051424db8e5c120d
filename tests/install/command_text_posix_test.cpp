// The command the installer's next step gives: the shell runs the very
// program at the path, whatever the path holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/texts.h"
#include "process_run.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;

TEST(CommandText, TheShellRunsTheProgramAtThePath) {
  EXPECT_EQ(platform::texts::kCommandShell, "a shell");
  testing::TempFolder temp;
  const std::string program = temp / "Ann O'Neil's $HOME `x` \"q\"\\ folder/say";
  fs::create_directories(fs::path(program).parent_path());
  std::ofstream(program) << "#!/bin/sh\necho \"ran $1\"\n";
  fs::permissions(program, fs::perms::owner_all);
  auto run = testing::runProcess("/bin/sh", {"-c", platform::texts::commandOf(program) + " connect"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ran connect\n");
}

}  // namespace
}  // namespace marrowgate
