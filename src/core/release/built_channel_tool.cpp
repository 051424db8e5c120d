// The build's reader of the release channel it builds into the programs:
// the programs' own, with their own texts.
//
//   built_channel_tool HEADER CHECKOUT SITE KEY NAME
//
// With SITE, KEY and NAME all empty, reads CHECKOUT/release-channel.json as
// an update from a checkout reads it; otherwise makes the channel of the
// three. Writes HEADER with the channel's definitions (none for no
// channel), only when they changed, or says why the channel is refused and
// exits 1.
#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/release/release_channel.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  using namespace marrowgate;
  if (argc != 6) {
    std::fputs("Usage: built_channel_tool HEADER CHECKOUT SITE KEY NAME\n", stderr);
    return 2;
  }
  const std::string header = argv[1], checkout = argv[2], site = argv[3], key = argv[4], name = argv[5];
  std::optional<ReleaseChannel> channel;
  if (site.empty() && key.empty() && name.empty()) {
    auto read = readReleaseChannel(checkout);
    if (!read) {
      std::fprintf(stderr, "%s\n", read.failure().message.c_str());
      return 1;
    }
    channel = *read;
  } else {
    auto made = ReleaseChannel::make(name, key, site);
    if (!made) {
      std::fprintf(stderr, "The release channel given to CMake is not usable. %s\n", made.failure().message.c_str());
      return 1;
    }
    channel = *made;
  }
  // Every value keeps to letters, digits and a few marks, none of which a
  // C string has to escape.
  std::string text = "// The release channel of this build, written by built_channel_tool.\n";
  if (channel) {
    for (const auto& [define, value] : channel->defines()) {
      text += fmt::format("#ifndef {0}\n#define {0} \"{1}\"\n#endif\n", define, value);
    }
  }
  std::string old;
  if (platform::readWholeFile(header, old) || old != text) {
    if (auto error = platform::writeFileAtomically(header, text)) {
      std::fprintf(stderr, "Could not write %s: %s.\n", header.c_str(), error.message().c_str());
      return 1;
    }
  }
  std::puts(channel ? fmt::format("Release channel: {} at {}", channel->name(), channel->site()).c_str()
                    : "Release channel: none (the programs have no update source)");
  return 0;
}
