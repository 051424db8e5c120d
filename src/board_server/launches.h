// Starting a launch card's command for the user, where they can watch it.
#pragma once

#include <string>

#include "core/base/result.h"
#include "core/board/card.h"
#include "core/store/store_location.h"
#include "platform/environment.h"

namespace marrowgate::board_server {

// Runs the card's command line in the card's folder (the user's own folder
// when it names none): in a new terminal window when the desktop has one,
// else quietly through orrin_quiet (beside this program, else in the store's
// programs folder) with its output
// appended to launches/{card}.log beside the board file. Yields where it runs, in words.
Result<std::string> startLaunchCommand(const Card& card, const StoreLocation& location,
                                       const platform::Environment& environment);

}  // namespace marrowgate::board_server
