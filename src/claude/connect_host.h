// The outside world as orrin connect sees it: Claude Code's command line,
// the person at the terminal and the skills this Marrowgate ships.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/base/result.h"
#include "platform/environment.h"

namespace marrowgate::claude {

inline constexpr std::chrono::seconds kClaudeTimeout{60};

struct ClaudeRun {
  std::uint32_t exitCode = 0;
  std::vector<std::string> lines;
};

class ConnectHost {
 public:
  virtual ~ConnectHost() = default;
  // The claude program, or none when it is not on PATH.
  virtual std::optional<std::string> findClaude() = 0;
  virtual boost::asio::awaitable<Result<ClaudeRun>> runClaude(std::string program,
                                                              std::vector<std::string> arguments) = 0;
  // Whether standard input is a terminal one can ask on.
  virtual bool canAsk() = 0;
  // One line of answer; none at the end of input or on an error.
  virtual std::optional<std::string> readAnswer() = 0;
  // The folder of the skills this Marrowgate ships, if it knows one.
  virtual std::optional<std::string> shippedSkillsFolder() = 0;
};

// claude on the environment's PATH.
std::optional<std::string> findClaudeOnPath(const platform::Environment& environment);

// The host of the running program: claude run through the quiet runner
// with a 60 s limit, the answer read from standard input.
class SystemConnectHost : public ConnectHost {
 public:
  SystemConnectHost(platform::Environment environment, std::optional<std::string> shippedSkills,
                    std::chrono::milliseconds claudeTimeout = kClaudeTimeout)
      : environment_(std::move(environment)), shippedSkills_(std::move(shippedSkills)), timeout_(claudeTimeout) {}

  std::optional<std::string> findClaude() override { return findClaudeOnPath(environment_); }
  boost::asio::awaitable<Result<ClaudeRun>> runClaude(std::string program, std::vector<std::string> arguments) override;
  bool canAsk() override;
  std::optional<std::string> readAnswer() override;
  std::optional<std::string> shippedSkillsFolder() override { return shippedSkills_; }

 private:
  platform::Environment environment_;
  std::optional<std::string> shippedSkills_;
  std::chrono::milliseconds timeout_;
};

}  // namespace marrowgate::claude
