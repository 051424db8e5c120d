// orrin connect: inspects, shows the plan, asks, and connects Claude Code
// to the board; and the disconnect the uninstaller carries out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "claude/connect_host.h"
#include "claude/skills.h"
#include "core/store/store_location.h"
#include "platform/environment.h"

namespace marrowgate::claude {

// Where connect writes what it reports.
struct ConnectOutput {
  std::function<void(std::string_view)> out;  // one line each
  std::function<void(std::string_view)> err;
  std::function<void(std::string_view)> prompt;  // written without a line end, then flushed
};

// Runs orrin connect; yields its exit code.
boost::asio::awaitable<int> runConnect(const platform::Environment& environment, const StoreLocation& store,
                                       ConnectHost& host, const ConnectOutput& output, bool yes, bool status);

enum class Known { yes, no, unknown };

struct DisconnectPlan {
  std::string configFolder;
  platform::Environment environment;
  std::string settingsPath;
  std::optional<std::string> wakeCommand;
  std::optional<std::string> registerCommand;
  bool rule = false;
  std::size_t hooks = 0;
  std::size_t registerHooks = 0;
  std::size_t terminalWaitHooks = 0;
  Known registered = Known::unknown;
  std::vector<SkillStatus> skillsToDelete;
  std::vector<std::string> notes;

  bool needsAnything() const;
  std::vector<std::string> lines() const;
};

boost::asio::awaitable<Known> isMarrowgateRegistered(ConnectHost& host);
// The environment, then one per further config folder the app lists.
std::vector<platform::Environment> claudeEnvironments(const platform::Environment& environment,
                                                      const StoreLocation& store);
boost::asio::awaitable<std::optional<DisconnectPlan>> planDisconnect(const platform::Environment& environment,
                                                                     const StoreLocation& store, ConnectHost& host);
boost::asio::awaitable<std::vector<Failure>> disconnect(const DisconnectPlan& plan, ConnectHost& host,
                                                        const std::function<void(std::string)>& report);

}  // namespace marrowgate::claude
