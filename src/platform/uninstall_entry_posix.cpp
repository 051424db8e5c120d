// The uninstall entry is a small JSON file beside the app folder,
// $XDG_DATA_HOME/marrowgate/uninstall.json, holding the values in order:
// texts as strings, numbers as numbers.
#include "platform/uninstall_entry.h"

#include <unistd.h>

#include <boost/json/object.hpp>

#include "platform/atomic_file.h"
#include "util/json_write.h"

namespace marrowgate::platform {

std::error_code writeUninstallEntry(const std::string& place, const UninstallValues& values) {
  boost::json::object record;
  for (const auto& [name, value] : values) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      record[name] = *text;
    } else {
      record[name] = std::get<std::uint32_t>(value);
    }
  }
  return writeFileAtomically(place, util::writeJson(record, 2) + "\n");
}

std::error_code deleteUninstallEntry(const std::string& place) {
  if (::unlink(place.c_str()) != 0 && errno != ENOENT) return {errno, std::system_category()};
  return {};
}

}  // namespace marrowgate::platform
