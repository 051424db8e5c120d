/*
 * Validates, reads and writes the settings that tell a build where its updates come from. Text
 * from a checkout's file goes through parse, and a build's defines through fromDefines; both end
 * in make, the one place that checks the values and constructs a channel. Having no channel is a
 * normal result, kept apart from failure by an empty optional inside a successful Result. A valid
 * channel can be turned back into defines, JSON or compiler arguments.
 */
#include "core/release/release_channel.h"

#include <regex>
#include <system_error>

#include <fmt/format.h>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "core/base/file_error.h"
#include "core/release/base64.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace {

constexpr std::string_view kFormat = "marrowgate-channel/1";
constexpr std::size_t kMaxText = 4096;

Failure invalid(std::string_view message) { return Failure::invalid(std::string(message)); }

// Returns the first problem found, or nothing for a good site. The specific checks come before the
// general pattern so that the message names the actual fault.
std::optional<Failure> siteProblem(std::string_view site) {
  static constexpr std::string_view kLetters = "Its site may hold only letters, digits and the characters .-_~:/.";
  if (site.empty()) return invalid("Its site is empty.");
  if (util::utf16Length(site) > 200) return invalid("Its site is longer than 200 characters.");
  // The comparison is case-sensitive, so the scheme must be in lower case.
  if (!site.starts_with("https://")) return invalid("Its site is not an https address.");
  auto uri = boost::urls::parse_uri(site);
  if (!uri) return invalid(kLetters);
  if (uri->has_userinfo()) return invalid("Its site names a user.");
  if (uri->host().empty()) return invalid("Its site names no host.");
  if (uri->has_query() || uri->has_fragment()) return invalid("Its site has a query or a fragment.");
  // Narrower than the URI grammar: it leaves out percent escapes and bracketed hosts, and each
  // path segment needs at least one character, so "//" within the path is refused. One trailing
  // slash is allowed.
  static const std::regex kPattern("^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?(/[A-Za-z0-9._~-]+)*/?$");
  if (!std::regex_match(site.begin(), site.end(), kPattern)) return invalid(kLetters);
  return std::nullopt;
}

bool isKeyText(std::string_view key) {
  if (key.size() != 44) return false;
  auto bytes = decodeBase64Padded(key);
  // 32 bytes take 44 characters, one of them "=". The last letter then holds two bits that belong
  // to no byte, so several spellings could decode to the same key. Encoding again and comparing
  // accepts just one of them.
  return bytes && bytes->size() == 32 && encodeBase64(*bytes) == key;
}

std::optional<Failure> nameProblem(std::string_view name) {
  if (name.empty()) return invalid("Its name is empty.");
  if (util::utf16Length(name) > 40) return invalid("Its name is longer than 40 characters.");
  // The name must start with a letter or digit, so it can't begin with a space, a dot or a hyphen.
  // Quotation marks, "=" and line breaks are refused anywhere.
  static const std::regex kPattern("^[A-Za-z0-9][A-Za-z0-9 .'_-]*$");
  if (!std::regex_match(name.begin(), name.end(), kPattern)) {
    return invalid("Its name may hold only letters, digits, spaces and .'_-, and must start with a letter or a digit.");
  }
  return std::nullopt;
}

}  // namespace

Result<ReleaseChannel> ReleaseChannel::make(std::string_view name, std::string_view publicKey, std::string_view site) {
  if (auto problem = siteProblem(site)) return *problem;
  if (!isKeyText(publicKey)) return invalid("Its public_key is not the base64 of 32 bytes.");
  if (auto problem = nameProblem(name)) return *problem;
  // The pattern allowed at most one trailing slash, so removing one is enough. Sites written with
  // and without it become equal channels.
  if (site.ends_with('/')) site.remove_suffix(1);
  return ReleaseChannel(std::string(name), std::string(site), std::string(publicKey));
}

Result<std::optional<ReleaseChannel>> ReleaseChannel::parse(std::string_view text) {
  // The length is checked before parsing, which bounds the work given to the JSON parser.
  if (util::utf16Length(text) > kMaxText) return invalid("It is longer than 4096 characters.");
  // An empty optional inside a success means "no channel"; failures are kept for texts that try to
  // name one and get it wrong.
  if (util::trim(text).empty()) return std::optional<ReleaseChannel>();
  auto parsed = util::parseJson(text);
  if (!parsed.ok()) return invalid("It is not JSON.");
  const auto* object = parsed.value.if_object();
  if (!object) return invalid("It is not a JSON object.");
  if (object->empty()) return std::optional<ReleaseChannel>();
  // Unknown fields are refused rather than ignored, so a misspelt key is reported by its name.
  for (const auto& member : *object) {
    std::string_view key = member.key();
    if (key != "format" && key != "name" && key != "site" && key != "public_key") {
      return invalid(fmt::format("It has an unknown field, {}.", key));
    }
  }
  // Gives null both for an absent field and for one that is not a string, so the two share one
  // message below.
  auto text_of = [&](std::string_view key) -> const boost::json::string* {
    const auto* found = object->if_contains(key);
    return found ? found->if_string() : nullptr;
  };
  const auto* format = text_of("format");
  if (!format || *format != kFormat) return invalid("Its format is not marrowgate-channel/1.");
  const auto* site = text_of("site");
  if (!site) return invalid("Its site is not a string.");
  const auto* key = text_of("public_key");
  if (!key) return invalid("Its public_key is not a string.");
  const auto* name = text_of("name");
  if (!name) return invalid("Its name is not a string.");
  auto channel = make(*name, *key, *site);
  if (!channel) return channel.failure();
  return std::optional<ReleaseChannel>(std::move(channel).value());
}

std::optional<ReleaseChannel> ReleaseChannel::fromDefines(std::string_view site, std::string_view publicKey,
                                                          std::string_view name) {
  // Any failure in make becomes "no channel" here, and its message is dropped.
  return make(name, publicKey, site).valueOrNull();
}

// These names must match the macros that the built-in channel is read from, or a build would not
// pick the values up.
std::vector<std::pair<std::string, std::string>> ReleaseChannel::defines() const {
  return {
      {"MARROWGATE_RELEASE_SITE", site_}, {"MARROWGATE_RELEASE_KEY", publicKey_}, {"MARROWGATE_RELEASE_NAME", name_}};
}

std::string ReleaseChannel::toJson() const {
  boost::json::object object;
  // The keys keep the order in which they are inserted, so this sequence is the order in the file.
  object["format"] = kFormat;
  object["name"] = name_;
  object["site"] = site_;
  object["public_key"] = publicKey_;
  return util::writeJson(object, 2) + "\n";
}

Result<std::optional<ReleaseChannel>> readReleaseChannel(const std::string& checkoutFolder) {
  const std::string file = platform::joinPath(checkoutFolder, "release-channel.json");
  std::string text;
  std::error_code error = platform::readWholeFile(file, text);
  // Only a missing file counts as having no channel; any other read error, such as denied access,
  // is a failure.
  if (error == std::errc::no_such_file_or_directory) return std::optional<ReleaseChannel>();
  if (error) return fileFailure(fmt::format("Could not read {}", file), error);
  auto channel = ReleaseChannel::parse(text);
  if (!channel) {
    // Wraps the message from parse, which is a full sentence about "it", between the file's path
    // and the advice.
    return Failure::invalid(
        fmt::format("{} is not a usable release channel. {} Fix it, or empty it to build with no update source.", file,
                    channel.failure().message));
  }
  return channel;
}

std::vector<std::string> channelDefines(const std::optional<ReleaseChannel>& channel, std::string_view flag) {
  std::vector<std::string> arguments;
  if (!channel) return arguments;
  // With the flag "--define" and the name "Test", one element is
  // "--define=MARROWGATE_RELEASE_NAME=Test". Names may hold spaces and nothing is quoted here, so
  // each element must be passed on as one whole argument.
  for (const auto& [name, value] : channel->defines()) arguments.push_back(fmt::format("{}={}={}", flag, name, value));
  return arguments;
}

}  // namespace marrowgate
