// What a program that serves the board app gives it: the app built in,
// launches started for the user, the settings file of the store, and the
// way to the agents' Claude Code sessions.
#pragma once

#include "core/store/store_location.h"
#include "platform/environment.h"
#include "server/app_support.h"

namespace marrowgate::board_server {

// The folder of the programs: beside the one running when orrin is there
// (a build, or the programs' own folder), else the store's.
std::string programsFolder(const StoreLocation& location);

AppSupport appSupportFor(const StoreLocation& location, const platform::Environment& environment);

}  // namespace marrowgate::board_server
