// The orrin command tree: global options, the command table, usage texts and
// exit codes.
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/arguments.h"
#include "cli/entry_routines.h"
#include "cli/orrin/orrin_command.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kDescription = "Puts cards in front of the user and shows work in flight.";

}  // namespace

asio::awaitable<int> runOrrin(std::vector<std::string> arguments, Console& console) {
  CLI::App parser(std::string(kDescription), "orrin");
  parser.set_help_flag("--help,-h", "Print this usage information.");
  std::optional<std::string> store;
  addStoreOption(parser, store);

  std::vector<std::pair<CLI::App*, std::unique_ptr<OrrinCommand>>> commands;
  for (const OrrinCommandEntry& entry : orrinCommands()) {
    CLI::App* sub = parser.add_subcommand(std::string(entry.name), std::string(entry.description));
    sub->set_help_flag("--help,-h", "Print this usage information.");
    auto command = entry.make();
    command->define(*sub);
    commands.emplace_back(sub, std::move(command));
  }
  parser.require_subcommand(0, 1);

  if (arguments.empty()) {
    console.err->writeln(parser.help());
    co_return 2;
  }
  switch (parseArguments(parser, arguments, console)) {
    case Parsed::failed: co_return 2;
    case Parsed::help: {
      const CLI::App* asked = &parser;
      for (const auto& [sub, command] : commands) {
        if (sub->parsed()) asked = sub;
      }
      console.out->writeln(asked->help());
      co_return 0;
    }
    case Parsed::ok: break;
  }
  OrrinContext context{console, store};
  for (auto& [sub, command] : commands) {
    if (sub->parsed()) co_return co_await command->run(context);
  }
  // Global options alone: show what the tree offers.
  console.out->writeln(parser.help());
  co_return 0;
}

}  // namespace marrowgate::cli
