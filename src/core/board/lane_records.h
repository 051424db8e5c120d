// The board's lists of lane records, and how each names its lane.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace marrowgate {

// Each list of lane records, with the key by which its records name their lane.
inline constexpr std::pair<std::string_view, std::string_view> kLaneRecordLists[] = {
    {"sessions", "id"}, {"cards", "from"}, {"work", "session"}, {"screenshots", "session"}};

// Whether the record, of the list that names its lane by laneKey, belongs to
// one of the sessions' lanes.
inline bool isRecordOfLanes(const boost::json::value& record, std::string_view laneKey,
                            const std::vector<std::string>& sessions) {
  const boost::json::object* fields = record.if_object();
  const boost::json::value* lane = fields ? fields->if_contains(laneKey) : nullptr;
  return lane && lane->is_string() &&
         std::find(sessions.begin(), sessions.end(), std::string_view(lane->get_string())) != sessions.end();
}

}  // namespace marrowgate
