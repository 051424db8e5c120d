// orrin connect: connects Claude Code to the board after showing the plan
// and asking.
#include <filesystem>

#include "claude/connect.h"
#include "cli/orrin/commands.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

// The skills this Marrowgate ships: the folder the build places beside the
// programs, else the installed app's.
std::optional<std::string> shippedSkillsFolder(const platform::Environment& environment) {
  // With an error code passed in, is_directory answers false for a missing or unreadable path
  // instead of throwing, so a failed look at the first folder falls through to the second.
  std::error_code error;
  std::string beside = platform::joinPath(platform::folderOf(platform::executablePath(nullptr)), "skills");
  if (std::filesystem::is_directory(util::pathOf(beside), error)) return beside;
  std::string installed = InstallPlaces::resolve(environment).skillsFolder;
  if (std::filesystem::is_directory(util::pathOf(installed), error)) return installed;
  return std::nullopt;
}

// Gathers what claude::runConnect needs and returns its exit code unchanged. The parser fills the
// three members through define before run reads them.
class ConnectCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override {
    // Without a flag override, --yes=false is refused as a parse error.
    parser.add_flag("--yes", yes_, "Make the changes without asking.")->disable_flag_override();
    parser.add_flag("--status", status_, "Change nothing, and print where each part stands, with the plan, as JSON.")
        ->disable_flag_override();
    // Stray words are collected here so that run can refuse them itself: "orrin connect foo" ends
    // with "Unexpected argument: foo", the usage and exit code 2. The empty group keeps this
    // option out of the help.
    parser.add_option("arguments", stray_)->group("");
  }
  bool actsAsSession() const override { return false; }
  bool linksLane() const override { return false; }

  asio::awaitable<std::variant<int, UsageError>> run(OrrinContext& context) override {
    if (!stray_.empty()) co_return UsageError{"Unexpected argument: " + stray_.front()};
    Console& console = context.console();
    claude::SystemConnectHost host(console.environment, shippedSkillsFolder(console.environment));
    // The callbacks hold console by reference, and host and output live in the coroutine frame, so
    // they last until the awaited runConnect finishes.
    claude::ConnectOutput output{
        .out = [&](std::string_view line) { console.out->writeln(line); },
        .err = [&](std::string_view line) { console.err->writeln(line); },
        .prompt =
            [&](std::string_view text) {
              // A prompt ends without a line break, so it is flushed at once; otherwise it could
              // sit in the buffer while the user is awaited.
              console.out->write(text);
              console.flush();
            },
    };
    int code = co_await claude::runConnect(console.environment, context.location(), host, output, yes_, status_);
    co_return code;
  }

 private:
  bool yes_ = false;
  bool status_ = false;
  std::vector<std::string> stray_;
};

}  // namespace

std::unique_ptr<OrrinCommand> makeConnectCommand() { return std::make_unique<ConnectCommand>(); }

}  // namespace marrowgate::cli
