// The orrin command tree: global options, the command table, usage texts,
// exit codes and the step after each command.
#include <algorithm>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "claude/agent_lanes.h"
#include "cli/common/arguments.h"
#include "cli/common/usage_formatter.h"
#include "cli/orrin/orrin_command.h"
#include "cli/orrin/orrin_runner.h"
#include "core/release/program_details.h"
#include "core/store/store_privacy.h"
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
  auto taking = context.service().takeNotices(session);
  const SessionNotices notices = co_await std::move(taking);
  if (notices.liveCheck) console.err->writeln(notices.liveCheck->message());
  for (const auto& card : notices.answers) console.err->writeln(card.userActLine());
}

// The top-level command of that name, or the whole tree.
const CLI::App* commandNamed(const CLI::App& parser, std::string_view name) {
  for (const CLI::App* sub : parser.get_subcommands({})) {
    if (sub->get_name() == name) return sub;
  }
  return &parser;
}

// A leaf of the tree and its command, made only when the leaf is defined.
struct Leaf {
  CLI::App* parser = nullptr;
  std::unique_ptr<OrrinCommand> command;
};

// The names on the command line that pick a command ("work", "start"),
// found past the global options the way the parser will find them; "help"
// picks the command it asks about.
std::vector<std::string_view> pickedPath(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> path;
  std::span<const OrrinCommandEntry> entries = orrinCommands();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--store") {
      ++i;
      continue;
    }
    if (word.starts_with("-") || (path.empty() && word == "help")) continue;
    auto named = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.name == word; });
    if (named == entries.end()) break;
    path.push_back(named->name);
    if (named->make != nullptr) break;
    entries = named->children;
  }
  return path;
}

// How much of the command tree is built. Building parsers is most of what a
// start costs, so a run builds the picked path alone, and a usage text the
// names it shows: every command beside the path, with only the leaves on the
// path defined. The whole tree is the answer to a command line the picked
// path misjudged.
enum class TreeScope { path, names, everything };

// Whether the arguments ask for a usage text, which needs the names beside
// the picked path.
bool asksForUsage(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& word) { return word == "--help" || word == "-h" || word == "help"; });
}

// The command tree, as much of it as the scope asks for.
struct CommandTree {
  CLI::App parser{std::string(kDescription), "orrin"};
  std::optional<std::string> store;
  std::vector<Leaf> leaves;
  std::vector<const CLI::App*> unbuiltGroups;
  std::vector<std::string> helpFor;
  CLI::App* help = nullptr;

  CommandTree(std::span<const std::string_view> picked, TreeScope scope) {
    // A command copies its parent's help flag when it is added, so the
    // commands come before the flag: only those whose usage can be printed
    // take one of their own.
    parser.set_help_flag();
    parser.formatter(std::make_shared<UsageFormatter>());
    add(parser, orrinCommands(), picked, scope);
    withHelpFlag(parser);
    addStoreOption(parser, store);
    // The word "help" asks for a usage text, which a run's path never holds.
    if (scope != TreeScope::path) {
      help = parser.add_subcommand("help", "Prints the usage of a command.");
      help->add_option("command", helpFor, "The command.");
    }
    parser.require_subcommand(0, 1);
  }
  CommandTree(const CommandTree&) = delete;
  CommandTree& operator=(const CommandTree&) = delete;

  // Whether the app is a leaf left undefined or a group built without its
  // commands.
  bool undefined(const CLI::App* app) const {
    return std::find(unbuiltGroups.begin(), unbuiltGroups.end(), app) != unbuiltGroups.end() ||
           std::any_of(leaves.begin(), leaves.end(),
                       [&](const Leaf& leaf) { return leaf.parser == app && leaf.command == nullptr; });
  }

  bool helpAsked() const { return help != nullptr && help->parsed(); }

  // The leaf the arguments ran into, when it is defined.
  Leaf* parsedLeaf() {
    for (Leaf& leaf : leaves) {
      if (leaf.parser->parsed() && leaf.command != nullptr) return &leaf;
    }
    return nullptr;
  }

 private:
  static void withHelpFlag(CLI::App& app) { app.set_help_flag("--help,-h", std::string(kHelpText)); }

  void add(CLI::App& parent, std::span<const OrrinCommandEntry> entries, std::span<const std::string_view> picked,
           TreeScope scope) {
    for (const OrrinCommandEntry& entry : entries) {
      const bool onPath = !picked.empty() && picked.front() == entry.name;
      if (scope == TreeScope::path && !onPath) continue;
      CLI::App* sub = parent.add_subcommand(std::string(entry.name), std::string(entry.description));
      if (entry.make == nullptr) {
        if (scope != TreeScope::everything && !onPath) {
          unbuiltGroups.push_back(sub);
        } else {
          add(*sub, entry.children, onPath ? picked.subspan(1) : std::span<const std::string_view>(), scope);
          withHelpFlag(*sub);
        }
        sub->require_subcommand(0, 1);
        continue;
      }
      Leaf leaf{sub, nullptr};
      if (scope == TreeScope::everything || onPath) {
        withHelpFlag(*sub);
        leaf.command = entry.make();
        leaf.command->define(*sub);
      }
      leaves.push_back(std::move(leaf));
    }
  }
};
}  // namespace

OrrinContext::OrrinContext(Console& console, const std::optional<std::string>& store, EntryRoutine installRoutine)
    : console_(console), location_(storeLocationOf(store, console)), installer_(installRoutine) {}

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

asio::awaitable<int> runOrrinTree(std::vector<std::string> arguments, Console& console, EntryRoutine installer) {
  if (arguments.size() == 1 && arguments.front() == "--version") {
    console.out->writeln(versionText("orrin"));
    co_return 0;
  }
  const std::vector<std::string_view> picked = pickedPath(arguments);
  TreeScope scope = arguments.empty() || asksForUsage(arguments) ? TreeScope::names : TreeScope::path;
  auto tree = std::make_unique<CommandTree>(picked, scope);

  if (arguments.empty()) {
    console.err->writeln(tree->parser.help());
    co_return 2;
  }
  // Every text the commands keep is UTF-8, so none can poison the store; a
  // refused argument is not echoed.
  if (auto refusal = nonUtf8Argument(arguments)) {
    if (scope == TreeScope::path) tree = std::make_unique<CommandTree>(picked, TreeScope::names);
    console.err->writeln(*refusal + "\n\n" + tree->parser.help());
    co_return 2;
  }
  // The parser takes its arguments last first.
  std::vector<std::string> reversed = spreadEtaRange(std::move(arguments));
  std::reverse(reversed.begin(), reversed.end());
  enum class ParseOutcome { fine, help, refused } parsed = ParseOutcome::fine;
  std::string refusal;
  while (true) {
    try {
      // The parser takes the arguments it reads out of the list it is given.
      std::vector<std::string> unread = reversed;
      tree->parser.parse(unread);
      parsed = ParseOutcome::fine;
    } catch (const CLI::CallForHelp&) {
      parsed = ParseOutcome::help;
    } catch (const CLI::ParseError& error) {
      parsed = ParseOutcome::refused;
      refusal = error.what();
    }
    // A command to run: the picked path was all it needed.
    if (parsed == ParseOutcome::fine && !tree->helpAsked() && tree->parsedLeaf() != nullptr) break;
    // Anything else ends in a usage text, which shows the names beside the
    // path; and when the parser reached a command the picked path missed,
    // every command is defined. Then the arguments are read again.
    if (scope == TreeScope::path) {
      scope = TreeScope::names;
    } else if (scope == TreeScope::names && tree->undefined(reached(tree->parser))) {
      scope = TreeScope::everything;
    } else {
      break;
    }
    tree = std::make_unique<CommandTree>(picked, scope);
  }
  if (parsed == ParseOutcome::help) {
    console.out->writeln(reached(tree->parser)->help());
    co_return 0;
  }
  if (parsed == ParseOutcome::refused) {
    console.err->writeln(refusal + "\n\n" + reached(tree->parser)->help());
    co_return 2;
  }
  if (tree->helpAsked()) {
    const std::string name = tree->helpFor.empty() ? std::string() : tree->helpFor.front();
    if (tree->undefined(commandNamed(tree->parser, name))) {
      tree = std::make_unique<CommandTree>(picked, TreeScope::everything);
    }
    console.out->writeln(commandNamed(tree->parser, name)->help());
    co_return 0;
  }

  if (Leaf* leaf = tree->parsedLeaf()) {
    OrrinContext context(console, tree->store, installer);
    if (auto shared = refuseSharedStore(context.location()); !shared) co_return context.fail(shared.failure());
    auto outcome = co_await leaf->command->run(context);
    if (const auto* usage = std::get_if<UsageError>(&outcome)) {
      console.err->writeln(usage->message + "\n\n" + leaf->parser->help());
      co_return 2;
    }
    if (context.pendingSession()) co_await afterCommand(context, *leaf->command, *context.pendingSession());
    co_return std::get<int>(outcome);
  }
  // Global options alone, or a group without its command: show what it offers.
  console.out->writeln(reached(tree->parser)->help());
  co_return 0;
}

}  // namespace marrowgate::cli
