/*
 * Answers the app's calls on the window channel and builds the script and the message arrays that
 * go the other way. answer() picks the act by method name; docked and quit also set the flags that
 * docked() and quitting() report to the host.
 */
#include "window_channel.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "util/json_write.h"

namespace marrowgate::host {

namespace json = boost::json;

json::value WindowChannel::answer(const json::value& call) {
  const json::object* object = call.if_object();
  const json::value* method = object != nullptr ? object->if_contains("method") : nullptr;
  // A call that is no object, or has no method name as a string, gets the same null as an unknown
  // method.
  if (method == nullptr || !method->is_string()) return nullptr;
  const json::value* found = object->if_contains("args");
  // Missing args count as JSON null, so docked without them gets the argument error.
  const json::value args = found != nullptr ? *found : json::value();
  if (method->get_string() == "handle") return json::array{host_.handle()};
  if (method->get_string() == "docked") {
    if (!args.is_bool()) return json::array{"argument", "docked is true or false", nullptr};
    docked_ = args.get_bool();
    return json::array{nullptr};
  }
  if (method->get_string() == "quit") {
    // Set before close(), so that whatever the closing runs already sees quitting() as true.
    quitting_ = true;
    host_.close();
    return json::array{nullptr};
  }
  return nullptr;
}

std::string WindowChannel::scriptFor(std::string_view method, const json::value& args) {
  json::object detail{{"method", method}, {"args", args}};
  // JSON text is a script expression (line separators included, since ES2019).
  return "window.dispatchEvent(new CustomEvent(" + util::writeJson(json::string(kWindowChannel)) +
         ", {detail: " + util::writeJson(detail) + "}));";
}

// For example, message(window_message::kClose) gives [16,0,0].
json::value WindowChannel::message(std::uint32_t id, std::int64_t first, std::int64_t second) {
  return json::array{static_cast<std::uint64_t>(id), first, second};
}

}  // namespace marrowgate::host
