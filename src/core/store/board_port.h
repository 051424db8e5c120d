// Where the board is served on this machine's loopback.
#pragma once

#include "platform/environment.h"

namespace marrowgate {

inline constexpr unsigned short kDefaultPort = 47311;

// The window's board server port, which the updater holds while the window
// is away and agents are connected to: MARROWGATE_PORT when it is a port
// number, else the default.
unsigned short appServerPort(const platform::Environment& environment);

}  // namespace marrowgate
