// The board as the board app draws it: the document with each work item's
// forecasts, at one present time.
#pragma once

#include <boost/json/object.hpp>

#include "core/base/date_time.h"
#include "core/board/board.h"

namespace marrowgate {

// {"now", "board"}: the board's JSON form, each card with whether it waits
// on the user ("waits_on_user") and the user's acts it allows ("acts"), its
// work items in the shape the agents' API gives them (with start forecasts
// and finish estimates), and the update notice described when it is in
// force.
boost::json::object boardViewJson(const Board& board, const DateTime& now);

}  // namespace marrowgate
