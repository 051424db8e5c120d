/*
 * Answers reads and writes of the app's settings from one settings file. A write is checked
 * argument by argument, gathered into a single change and handed to changeAppSettings, whose
 * result is sent back in the same JSON shape a read gives. The settings are not cached here, so
 * each read goes through readAppSettings again.
 */
#include "server/app_settings_route.h"

#include <boost/json/value_from.hpp>

#include "core/store/app_settings.h"
#include "server/app_responses.h"
#include "server/local_answer.h"
#include "service/arguments.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kTopic = "window";

json::object settingsJson(const AppSettings& settings) {
  return json::object{{"claude_config_folders", json::value_from(settings.claudeConfigFolders)},
                      {"muted_lanes", json::value_from(settings.mutedLanes)},
                      {"sound", settings.sound},
                      {"dock", dockModeName(settings.dock)}};
}

}  // namespace

// GET: the app's settings. POST {"claude_config_folders"?, "muted_lanes"?,
// "sound"?, "dock"?}: each given replaces the kept one; the settings as
// written.
asio::awaitable<HttpResponse> AppSettingsRoute::answer(const HttpRequest& request) const {
  // Checked ahead of the method, so without a settings file reads and writes alike get 404.
  if (settingsFile_.empty()) co_return failureResponse(404, "notFound", "This server keeps no app settings.");
  if (request.method == "GET") co_return jsonResponse(200, settingsJson(readAppSettings(settingsFile_)));
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  // All arguments are checked before anything is written: a body with good folders and an unknown
  // dock name is refused whole, and the folders stay as they were.
  Arguments arguments(body.value.get_object());
  auto folders = arguments.optionalStrings("claude_config_folders");
  if (!folders) co_return appFailure(folders.failure());
  auto muted = arguments.optionalStrings("muted_lanes");
  if (!muted) co_return appFailure(muted.failure());
  auto sound = arguments.optionalFlag("sound");
  if (!sound) co_return appFailure(sound.failure());
  auto dockName = arguments.optionalString("dock");
  if (!dockName) co_return appFailure(dockName.failure());
  // Stays empty when no dock was given, which is how the change tells "leave it" from a new mode.
  // The first dereference of dockName opens the Result, the second the optional inside it.
  std::optional<DockMode> dock;
  if (*dockName) {
    dock = dockModeNamed(**dockName);
    if (!dock) co_return failureResponse(400, "invalid", "dock is one of \"plain\", \"beside\" and \"above\".");
  }
  AppSettingsChange change{std::move(folders).value(), std::move(muted).value(), *sound, dock};
  auto written = co_await changeAppSettings(settingsFile_, std::move(change));
  if (!written) co_return appFailure(written.failure());
  log_.info(kTopic, "settings saved");
  // Shows the settings that the write returned, not the request's values, so the app also sees
  // those it did not send.
  co_return jsonResponse(200, settingsJson(*written));
}

}  // namespace marrowgate
