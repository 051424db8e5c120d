// The commands of the orrin command tree, what each is handed when it runs,
// and the table that lists them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/App.hpp>
#include <boost/asio/awaitable.hpp>

#include "cli/common/console.h"
#include "cli/common/entry_routine.h"
#include "core/store/store_location.h"
#include "service/marrowgate_service.h"

namespace marrowgate::cli {

// A command's message for a bad use of it: printed with the command's usage,
// exit code 2.
struct UsageError {
  std::string message;
};

// What a command is handed: the console, the store, the board service (made
// on first use and kept for the run), the installer's entry routine, and the
// record of the session its result concerns.
class OrrinContext {
 public:
  OrrinContext(Console& console, const std::optional<std::string>& store, EntryRoutine installRoutine);

  Console& console() { return console_; }
  const StoreLocation& location() const { return location_; }
  MarrowgateService& service();
  EntryRoutine installer() const { return installer_; }

  // The session the after-command step serves, set by reporting a success.
  void attribute(std::optional<std::string> session) { pending_ = std::move(session); }
  const std::optional<std::string>& pendingSession() const { return pending_; }

  // Prints a failure's message alone and gives its kind's exit code.
  int fail(const Failure& failure);

 private:
  Console& console_;
  StoreLocation location_;
  std::unique_ptr<MarrowgateService> service_;
  EntryRoutine installer_;
  std::optional<std::string> pending_;
};

class OrrinCommand {
 public:
  virtual ~OrrinCommand() = default;
  // Declares the command's options and arguments on its own parser.
  virtual void define(CLI::App& parser) = 0;
  // The exit code, or the usage error that ends the command.
  virtual boost::asio::awaitable<std::variant<int, UsageError>> run(OrrinContext& context) = 0;
  // Whether the command acts as the session its result is attributed to.
  virtual bool actsAsSession() const { return true; }
  // Whether the after-command step may link the calling agent to the lane.
  virtual bool linksLane() const { return true; }
};

// A command of the tree: a leaf made by make, or a group that only holds
// the commands in children.
struct OrrinCommandEntry {
  std::string_view name;
  std::string_view description;
  std::unique_ptr<OrrinCommand> (*make)() = nullptr;
  std::span<const OrrinCommandEntry> children = {};
};

// The top-level commands, in the order of the usage text.
std::span<const OrrinCommandEntry> orrinCommands();

}  // namespace marrowgate::cli
