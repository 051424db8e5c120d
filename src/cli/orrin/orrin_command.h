// The commands of the orrin command tree and the table that lists them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <CLI/App.hpp>

#include "cli/console.h"

namespace marrowgate::cli {

// What every command of the tree is handed when it runs.
struct OrrinContext {
  Console& console;
  const std::optional<std::string>& store;  // the global --store value
};

class OrrinCommand {
 public:
  virtual ~OrrinCommand() = default;
  // Declares the command's options and arguments on its own parser.
  virtual void define(CLI::App& parser) = 0;
  virtual boost::asio::awaitable<int> run(OrrinContext& context) = 0;
};

struct OrrinCommandEntry {
  std::string_view name;
  std::string_view description;
  std::unique_ptr<OrrinCommand> (*make)();
};

// The top-level commands, in the order of the usage text.
std::span<const OrrinCommandEntry> orrinCommands();

}  // namespace marrowgate::cli
