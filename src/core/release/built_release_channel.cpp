// The channel this program was built with. The build passes the three
// values to this file alone, through the header it writes from the channel
// it read (a program built with a channel of its own defines them itself);
// a build given none has no channel, and so no update source.
#include "built_channel_defines.h"
#include "core/release/release_channel.h"

#ifndef MARROWGATE_RELEASE_SITE
#define MARROWGATE_RELEASE_SITE ""
#endif
#ifndef MARROWGATE_RELEASE_KEY
#define MARROWGATE_RELEASE_KEY ""
#endif
#ifndef MARROWGATE_RELEASE_NAME
#define MARROWGATE_RELEASE_NAME ""
#endif

namespace marrowgate {

const std::optional<ReleaseChannel>& builtReleaseChannel() {
  static const std::optional<ReleaseChannel> channel =
      ReleaseChannel::fromDefines(MARROWGATE_RELEASE_SITE, MARROWGATE_RELEASE_KEY, MARROWGATE_RELEASE_NAME);
  return channel;
}

}  // namespace marrowgate
