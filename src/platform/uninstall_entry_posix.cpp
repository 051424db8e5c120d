// The uninstall entry is a small JSON file beside the app folder,
// $XDG_DATA_HOME/marrowgate/uninstall.json, holding the values in order:
// texts as strings, numbers as numbers.
#include "platform/uninstall_entry.h"

#include <unistd.h>

#include <cstdio>

#include <boost/json/object.hpp>

#include "platform/files.h"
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
  const std::string temporary = place + "." + std::to_string(::getpid()) + ".tmp";
  std::error_code error = writeNewFileDurably(temporary, util::writeJson(record, 2) + "\n");
  if (!error) error = renameReplacing(temporary, place);
  if (error) std::remove(temporary.c_str());
  return error;
}

std::error_code deleteUninstallEntry(const std::string& place) {
  if (::unlink(place.c_str()) != 0 && errno != ENOENT) return {errno, std::system_category()};
  return {};
}

}  // namespace marrowgate::platform
