// The board: the whole shared state, one immutable value. Every operation
// takes the present time as a parameter and yields a new board or a failure;
// the board it is called on never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "core/base/date_time.h"
#include "core/base/json_readers.h"
#include "core/base/result.h"
#include "core/board/project.h"
#include "core/board/session.h"
#include "util/json_write.h"
#include "util/shared_list.h"

namespace marrowgate {

inline constexpr std::string_view kBoardFormat = "marrowgate/1";

class Board {
 public:
  // Copies of a board share these lists until one of them is edited.
  util::SharedList<Project> projects;
  util::SharedList<Session> sessions;
  // Records whose rules come with their own operations: kept as read, in order.
  util::SharedList<JsonMap> cards;
  util::SharedList<JsonMap> work;
  util::SharedList<JsonMap> screenshots;
  std::optional<JsonMap> updating;
  JsonMap durationHistory;
  JsonMap extra;  // top-level keys this version does not know

  static Result<Board> fromJson(const boost::json::value& value);
  // The same, taking the records out of the value instead of copying them.
  static Result<Board> fromJson(boost::json::value&& value);
  boost::json::object toJson() const;
  // Writes the board's JSON piece by piece, as toJson would give it.
  void write(util::JsonTextWriter& writer) const;

  const Session* session(std::string_view id) const;
  const Project* project(std::string_view id) const;

  // The default session id: the project's slug, "/", the name's slug.
  static std::string sessionIdFor(std::string_view project, std::string_view name);

  Result<Board> registerSession(std::string_view sessionId, std::string_view project, std::string_view name,
                                const DateTime& now, std::optional<std::string_view> checkout = std::nullopt,
                                std::optional<std::string_view> color = std::nullopt,
                                std::optional<std::int64_t> slots = std::nullopt) const;
  Result<Board> goodbye(std::string_view sessionId, const DateTime& now) const;
  Result<Board> vouchFor(std::string_view sessionId, const DateTime& now) const;
  // Marks every session with the id as seen now and active.
  Board touch(std::string_view sessionId, const DateTime& now) const;
};

}  // namespace marrowgate
