/*
 * Fills in what the board app's server needs: the assets, the settings file and the callbacks that
 * start launches, reach lanes and run connect. The callbacks capture copies of the location and
 * the environment, so they can run after appSupportFor() has returned.
 */
#include "board_server/app_support.h"

#include <filesystem>

#include "board_server/app_connect.h"
#include "board_server/lane_channels.h"
#include "board_server/launches.h"
#include "built_in_app.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/file_path.h"

namespace marrowgate::board_server {

std::string programsFolder(const StoreLocation& location) {
  const std::string beside = platform::folderOf(platform::executablePath(nullptr));
  std::error_code unknown;
  // With an error code given, exists() reports a failed check as false and does not throw, so the
  // store's folder is used then too.
  if (std::filesystem::exists(util::pathOf(platform::joinPath(beside, platform::programFileName("orrin"))), unknown))
    return beside;
  return location.binFolder();
}

AppSupport appSupportFor(const StoreLocation& location, const platform::Environment& environment) {
  AppSupport support;
  support.assets = &builtInAppAsset;
  support.startLaunch = [location, environment](const Card& card) {
    return startLaunchCommand(card, location, environment);
  };
  support.settingsFile = location.settingsFile();
  support.agents.laneChannels = [location] { return laneChannelsOf(location); };
  support.agents.messageLane = [location](const std::string& lane, const std::string& text) {
    return messageLaneOf(location, lane, text);
  };
  // The programs' folder is looked up once, here, and not at each connect.
  support.agents.connectClaude = [programs = programsFolder(location), environment] {
    return connectFromApp(programs, environment);
  };
  return support;
}

}  // namespace marrowgate::board_server
