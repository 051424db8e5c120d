/*
 * Builds the AppSupport handed to the app's server. Its closures capture the location, and the
 * launch one the environment too, by value, so they stay valid after the caller's references are
 * gone.
 */
#include "cli/app_support.h"

#include "built_in_app.h"
#include "cli/lane_channels.h"
#include "cli/launches.h"

namespace marrowgate::cli {

AppSupport appSupportFor(const StoreLocation& location, const platform::Environment& environment) {
  return AppSupport{
      &builtInAppAsset,
      [location, environment](const Card& card) { return startLaunchCommand(card, location, environment); },
      location.settingsFile(),
      {},
      {},
      [location] { return laneChannelsOf(location); },
      [location](const std::string& lane, const std::string& text) { return messageLaneOf(location, lane, text); }};
}

}  // namespace marrowgate::cli
