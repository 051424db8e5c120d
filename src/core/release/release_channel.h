// A release channel: where a build's updates come from and who signs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace marrowgate {

class ReleaseChannel {
 public:
  // Checks the site, then the key, then the name; a single trailing "/" is
  // taken off the site.
  static Result<ReleaseChannel> make(std::string_view name, std::string_view publicKey, std::string_view site);
  // A release-channel.json text: nothing for an empty or white text or {}.
  static Result<std::optional<ReleaseChannel>> parse(std::string_view text);
  // The channel of the build's three defines, or nothing.
  static std::optional<ReleaseChannel> fromDefines(std::string_view site, std::string_view publicKey,
                                                   std::string_view name);

  const std::string& name() const { return name_; }
  const std::string& site() const { return site_; }
  const std::string& publicKey() const { return publicKey_; }

  // The defines' names and values, in the order site, key, name.
  std::vector<std::pair<std::string, std::string>> defines() const;
  // The file's written form: format, name, site, public_key.
  std::string toJson() const;

  bool operator==(const ReleaseChannel&) const = default;

 private:
  ReleaseChannel(std::string name, std::string site, std::string publicKey)
      : name_(std::move(name)), site_(std::move(site)), publicKey_(std::move(publicKey)) {}

  std::string name_;
  std::string site_;
  std::string publicKey_;
};

// The channel built into this program, or nothing.
const std::optional<ReleaseChannel>& builtReleaseChannel();

// The release-channel.json of a checkout folder; nothing when the file
// does not exist or names no channel.
Result<std::optional<ReleaseChannel>> readReleaseChannel(const std::string& checkoutFolder);

// One argument per define: flag=NAME=value.
std::vector<std::string> channelDefines(const std::optional<ReleaseChannel>& channel, std::string_view flag);

}  // namespace marrowgate
