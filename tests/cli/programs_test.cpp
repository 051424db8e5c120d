/*
 * Checks how one executable becomes different programs by the name it is started under. The path
 * is first reduced to a bare name, and that name is then looked up in a table of programs. Two
 * tests call these pieces directly; the others start the real files in the build folder and
 * compare exit codes and output. A name outside the table gets a usage line and exit code 2.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include "cli/programs.h"
#include "process_run.h"

namespace marrowgate::cli {
namespace {

namespace fs = std::filesystem;
using testing::runProcess;
using testing::TempFolder;

const std::string kBin = MARROWGATE_BIN_DIR;
// Holds the names in the order of the table, so a new program changes this text as well as the
// list in the table test. The sentence with the name actually used is added where it is compared.
const std::string kUsage =
    "Usage: start this program as one of orrin, orrin_install, orrin_quiet, orrin_quietw, orrin_register, "
    "orrin_serve, orrin_update, orrin_wake, orrin_windows.";

// Both kinds of slash separate folders, letters become lower case, and one .exe at the very end is
// dropped. In "orrin.exe.bak" it is not at the end, so the name stays whole.
TEST(ProgramNameOf, Cases) {
  struct Row {
    std::string_view path, name;
  };
  for (Row row : {Row{"C:\\Tools\\ORRIN_Wake.EXE", "orrin_wake"}, Row{"/usr/bin/orrin", "orrin"},
                  Row{"Orrin.EXE", "orrin"}, Row{"/x/copy_of_orrin.exe", "copy_of_orrin"},
                  Row{"/x/orrin.exe.bak", "orrin.exe.bak"}, Row{"orrin_quietw", "orrin_quietw"}}) {
    EXPECT_EQ(programNameOf(row.path), row.name);
  }
}

TEST(ProgramTable, NamesInUsageOrderAndQuietwSharesQuiet) {
  std::vector<std::string_view> names;
  for (const Program& program : kPrograms) names.push_back(program.name);
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"orrin", "orrin_install", "orrin_quiet", "orrin_quietw", "orrin_register",
                                           "orrin_serve", "orrin_update", "orrin_wake", "orrin_windows"}));
  // Positions 2 and 3 are orrin_quiet and orrin_quietw in the order just compared. Both entries
  // point to the same function.
  EXPECT_EQ(kPrograms[2].run, kPrograms[3].run);
}

// The real executable, started under each of its names from the build folder.
TEST(Dispatch, EveryNameRunsItsOwnProgram) {
  auto orrin = runProcess(kBin + "/orrin", {"--help"});
  EXPECT_EQ(orrin.exitCode, 0);
  EXPECT_NE(orrin.out.find("Puts cards in front of the user and shows work in flight."), std::string::npos);
  EXPECT_NE(orrin.out.find("--store"), std::string::npos);
  EXPECT_EQ(orrin.err, "");

  auto serve = runProcess(kBin + "/orrin_serve", {"--help"});
  EXPECT_EQ(serve.exitCode, 0);
  EXPECT_NE(serve.out.find("--port"), std::string::npos);

  // Each name answers with its own usage, or its own one line.
  const std::vector<std::pair<std::string, std::string>> own = {
      {"orrin_quiet", "Usage: orrin_quiet [options] -- COMMAND [ARGUMENT ...]\n"},
      {"orrin_wake", "--session ID"},
      {"orrin_windows", "--wait-gone PATTERN"},
      {"orrin_register", "not registered: --name NAME is needed\n"},
      {"orrin_install",
       "Usage: orrin_install [--from DIR] [--manifest FILE] [--checkout DIR] [--no-startup] "
       "[--no-pause]\n       orrin_install --uninstall [--remove-data] [--disconnect] [--no-pause]\n"},
      {"orrin_update", "--release-folder DIR"},
  };
  // The text is searched for within the output, since most entries are a piece of a longer help.
  // orrin_register answers with its missing-name line and still exits with 0.
  for (const auto& [name, text] : own) {
    auto run = runProcess(kBin + "/" + name, {"--help"});
    EXPECT_EQ(run.exitCode, 0) << name;
    EXPECT_NE(run.out.find(text), std::string::npos) << name << ": " << run.out;
  }
  // Started without arguments, both print the same text, whichever of the two names was used.
  EXPECT_EQ(runProcess(kBin + "/orrin_quietw", {}).err, runProcess(kBin + "/orrin_quiet", {}).err);
}

TEST(Dispatch, OrrinInstallIsTheInstaller) {
  auto help = runProcess(kBin + "/orrin_install", {"--help"});
  EXPECT_TRUE(help.out.starts_with("Usage: orrin_install")) << help.out;
  // Three ways lead to the installer: its own name, install as the first word, and install after
  // global options. All must print the same help.
  EXPECT_EQ(runProcess(kBin + "/orrin", {"install", "--help"}).out, help.out);
  // After global options the command tree hands everything to it.
  TempFolder store;
  EXPECT_EQ(runProcess(kBin + "/orrin", {"--store", store / "board.json", "install", "--help"}).out, help.out);
  auto unknown = runProcess(kBin + "/orrin", {"--store", store / "board.json", "install", "--what"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("Usage: orrin_install"), std::string::npos) << unknown.err;
  // Here install is an argument of another command, so the installer must not start and its usage
  // must not appear.
  auto notFirst = runProcess(kBin + "/orrin", {"status", "install"});
  EXPECT_EQ(notFirst.exitCode, 2);
  EXPECT_EQ(notFirst.err.find("orrin_install"), std::string::npos);
}

TEST(Dispatch, OtherNamesGetTheUsageLine) {
  TempFolder folder;
  // Orrin.EXE is reduced to orrin and runs as that program. copy_of_orrin matches no entry,
  // although the file has the same content.
  for (std::string name : {"copy_of_orrin", "Orrin.EXE"}) {
    fs::copy_file(kBin + "/orrin", folder / name);
  }
  auto copy = runProcess(folder / "copy_of_orrin", {"--help"});
  EXPECT_EQ(copy.exitCode, 2);
  EXPECT_EQ(copy.err, kUsage + " It was started as copy_of_orrin.\n");
  EXPECT_EQ(copy.out, "");
  EXPECT_EQ(runProcess(folder / "Orrin.EXE", {"--help"}).out, runProcess(kBin + "/orrin", {"--help"}).out);
}

TEST(Dispatch, OrrinUsageAndArgumentErrors) {
  // Without arguments the usage goes to standard error with 2, unlike --help, which prints to
  // standard output with 0.
  auto bare = runProcess(kBin + "/orrin", {});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("Puts cards in front of the user"), std::string::npos);

  auto unknown = runProcess(kBin + "/orrin", {"--frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("--frobnicate"), std::string::npos);
  EXPECT_NE(unknown.err.find("\n\n"), std::string::npos);  // message, empty line, usage

  auto missingValue = runProcess(kBin + "/orrin", {"--store"});
  EXPECT_EQ(missingValue.exitCode, 2);
}

TEST(Dispatch, ClosedOutputDoesNotChangeTheExitCode) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Closed before the fork, so the child holds no read end either and its first write meets a
  // broken pipe.
  close(fds[0]);  // the reader went away before the program wrote
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    execl((kBin + "/orrin").c_str(), "orrin", "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // By default a write to a broken pipe kills the process with SIGPIPE. That would show here as an
  // end by signal, before any exit code is compared.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace marrowgate::cli
