// The orrin command tree: global options, the command table, usage texts,
// exit codes and the step after each command.
#include <algorithm>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/agent_lanes.h"
#include "cli/arguments.h"
#include "cli/entry_routines.h"
#include "cli/orrin/orrin_command.h"
#include "core/release/program_details.h"
#include "platform/environment.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kDescription = "Puts cards in front of the user and shows work in flight.";
constexpr std::string_view kHelpText = "Print this usage information.";

// --eta-range LOW HIGH becomes --eta-range=LOW --eta-range=HIGH, which the
// option parser can read.
std::vector<std::string> spreadEtaRange(std::vector<std::string> arguments) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--eta-range" && i + 2 < arguments.size() && !arguments[i + 1].starts_with("--") &&
        !arguments[i + 2].starts_with("--")) {
      out.push_back("--eta-range=" + arguments[i + 1]);
      out.push_back("--eta-range=" + arguments[i + 2]);
      i += 2;
      continue;
    }
    out.push_back(arguments[i]);
  }
  return out;
}

// The deepest command the parser reached, for the usage of the command concerned.
const CLI::App* reached(const CLI::App& parser) {
  const CLI::App* app = &parser;
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const CLI::App* sub : app->get_subcommands()) {
      app = sub;
      deeper = true;
      break;
    }
  }
  return app;
}

asio::awaitable<void> afterCommand(OrrinContext& context, const OrrinCommand& command, const std::string& session) {
  Console& console = context.console();
  if (command.actsAsSession() && command.linksLane()) {
    if (auto agent = platform::nonEmptyVariable(console.environment, "CLAUDE_CODE_SESSION_ID")) {
      linkAgentLane(context.location().home(), *agent, session);  // a refused link is silent
    }
  }
  if (auto notice = context.service().liveCheckNotice(session)) console.err->writeln(notice->message());
  for (const auto& card : co_await context.service().takeUnreadCards(session)) {
    console.err->writeln(card.userActLine());
  }
}

using Leaves = std::vector<std::pair<CLI::App*, std::unique_ptr<OrrinCommand>>>;

// Adds the entries as sub-commands of parent, groups with their children.
void addCommands(CLI::App& parent, std::span<const OrrinCommandEntry> entries, Leaves& leaves) {
  for (const OrrinCommandEntry& entry : entries) {
    CLI::App* sub = parent.add_subcommand(std::string(entry.name), std::string(entry.description));
    sub->set_help_flag("--help,-h", std::string(kHelpText));
    if (entry.make == nullptr) {
      addCommands(*sub, entry.children, leaves);
      sub->require_subcommand(0, 1);
      continue;
    }
    auto command = entry.make();
    command->define(*sub);
    leaves.emplace_back(sub, std::move(command));
  }
}

}  // namespace

OrrinContext::OrrinContext(Console& console, const std::optional<std::string>& store)
    : console_(console), location_(storeLocationOf(store, console)) {}

MarrowgateService& OrrinContext::service() {
  if (!service_) {
    service_ = std::make_unique<MarrowgateService>(BoardFile(location_.boardFile()), Log(location_.logFile()),
                                                   console_.clock, MarrowgateService::kPollInterval);
  }
  return *service_;
}

int OrrinContext::fail(const Failure& failure) {
  console_.err->writeln(failure.message);
  return exitCodeOf(failure.kind);
}

asio::awaitable<int> runOrrin(std::vector<std::string> arguments, Console& console) {
  CLI::App parser(std::string(kDescription), "orrin");
  parser.set_help_flag("--help,-h", std::string(kHelpText));
  std::optional<std::string> store;
  addStoreOption(parser, store);

  Leaves commands;
  addCommands(parser, orrinCommands(), commands);
  std::vector<std::string> helpFor;
  CLI::App* help = parser.add_subcommand("help", "Prints the usage of a command.");
  help->add_option("command", helpFor, "The command.");
  parser.require_subcommand(0, 1);

  if (arguments.empty()) {
    console.err->writeln(parser.help());
    co_return 2;
  }
  if (arguments.size() == 1 && arguments.front() == "--version") {
    console.out->writeln(versionText("orrin"));
    co_return 0;
  }
  // Every text the commands keep is UTF-8, so none can poison the store; a
  // refused argument is not echoed.
  if (auto refusal = nonUtf8Argument(arguments)) {
    console.err->writeln(*refusal + "\n\n" + parser.help());
    co_return 2;
  }
  // The parser takes its arguments last first.
  std::vector<std::string> reversed = spreadEtaRange(std::move(arguments));
  std::reverse(reversed.begin(), reversed.end());
  try {
    parser.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    console.out->writeln(reached(parser)->help());
    co_return 0;
  } catch (const CLI::ParseError& error) {
    console.err->writeln(std::string(error.what()) + "\n\n" + reached(parser)->help());
    co_return 2;
  }
  if (help->parsed()) {
    const CLI::App* asked = &parser;
    for (const CLI::App* sub : parser.get_subcommands({})) {
      if (!helpFor.empty() && sub->get_name() == helpFor.front()) asked = sub;
    }
    console.out->writeln(asked->help());
    co_return 0;
  }

  for (auto& [sub, command] : commands) {
    if (!sub->parsed()) continue;
    OrrinContext context(console, store);
    auto outcome = co_await command->run(context);
    if (const auto* usage = std::get_if<UsageError>(&outcome)) {
      console.err->writeln(usage->message + "\n\n" + sub->help());
      co_return 2;
    }
    if (context.pendingSession()) co_await afterCommand(context, *command, *context.pendingSession());
    co_return std::get<int>(outcome);
  }
  // Global options alone, or a group without its command: show what it offers.
  console.out->writeln(reached(parser)->help());
  co_return 0;
}

}  // namespace marrowgate::cli
