// A session: one agent's lane on the board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "core/base/json_readers.h"
#include "core/board/live_check.h"
#include "util/json_write.h"

namespace marrowgate {

struct Session {
  std::string id;
  std::string project;     // the id of its project
  std::string name;        // the display name
  std::string registered;  // local ISO time of first registration
  std::string seen;        // local ISO time of the last sign of life
  bool hasLeft = false;    // said goodbye; written as state "gone"
  std::optional<LiveCheck> liveCheck;
  std::optional<std::int64_t> slots;  // how many work items run at once
  // Since when Claude Code holds the wakes of this lane's agent until the
  // user types in its terminal: nothing reaches it before that.
  std::optional<std::string> wakesHeldSince;
  // What Claude Code said the session waits for in its own terminal (a
  // permission prompt, its input), and since when; until it moves on.
  std::optional<std::string> waitsInTerminal;
  std::optional<std::string> waitsInTerminalSince;
  JsonMap extra;

  // Nothing for a record without a non-empty string id.
  static std::optional<Session> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;
};

// How what Claude Code says a session waits for is kept: one line, cleaned
// of malformed UTF-8, at most 200 characters.
std::string terminalWaitText(std::string_view said);

}  // namespace marrowgate
