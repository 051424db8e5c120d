// A liveness check: the board window asks a session whether some of its
// cards and work items are still live.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "core/base/json_readers.h"
#include "util/json_write.h"

namespace marrowgate {

struct LiveCheck {
  std::string id;
  std::string asked;
  std::string staleAt;  // as the asker gave it
  std::vector<std::string> items;
  JsonMap extra;

  static std::optional<LiveCheck> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;
};

// An item of a check that is still unconfirmed, described for the agent.
struct LiveCheckItem {
  std::string id;
  std::string kind;  // the card's kind name, or "work"
  std::string title;
};

struct LiveCheckNotice {
  std::string session;
  LiveCheck check;
  std::vector<LiveCheckItem> items;

  // "Marrowgate: are these still live? ..." naming every item.
  std::string message() const;
};

}  // namespace marrowgate
