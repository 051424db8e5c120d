/*
 * Reads typed values out of a JSON object, with a refusal in place of a value when the type is
 * wrong. Lookups of top-level arguments go through present, which treats null as missing and notes
 * the key when asked to. The optional readers keep "absent" apart from "empty"; the plain ones
 * build on them and fill in a default. cardDraft runs a series of these readers and stops at the
 * first refusal.
 */
#include "service/arguments.h"

#include <cmath>

#include <fmt/format.h>

#include "platform/texts.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

namespace {

Failure refuse(std::string message) { return Failure::invalid(std::move(message)); }

const std::string_view kFlairMessage =
    "\"flair\" is a list of tags, each a string or {\"text\", \"color\"} with the color as #RRGGBB.";

// Finds unknown keys only: a missing key passes, and so does an empty object, so callers must
// still test for the keys they require.
bool onlyKeys(const json::object& object, std::initializer_list<std::string_view> keys) {
  for (const auto& entry : object) {
    if (std::find(keys.begin(), keys.end(), std::string_view(entry.key())) == keys.end()) return false;
  }
  return true;
}

}  // namespace

const json::value* Arguments::present(std::string_view key) const {
  // Noted before the lookup, so a key counts as asked for even when the caller did not send it.
  // The list holds views, which is why keys must outlive it.
  if (asked_ != nullptr) asked_->push_back(key);
  const json::value* value = object_.if_contains(key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

Result<std::string> Arguments::string(std::string_view key) const {
  const json::value* value = present(key);
  // Trimming serves the test alone: "   " is refused, while " a " is returned with its spaces.
  if (value == nullptr || !value->is_string() || util::trim(value->get_string()).empty()) {
    return refuse(fmt::format("\"{}\" is required: a non-empty string.", key));
  }
  return std::string(value->get_string());
}

// Unlike string, this lets an empty or blank text through as a value; only a missing key or null
// gives an empty optional.
Result<std::optional<std::string>> Arguments::optionalString(std::string_view key) const {
  const json::value* value = present(key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return refuse(fmt::format("\"{}\" is a string.", key));
  return std::optional<std::string>(value->get_string());
}

Result<std::optional<std::int64_t>> Arguments::optionalInt(std::string_view key) const {
  const json::value* value = present(key);
  if (value == nullptr) return std::optional<std::int64_t>();
  if (value->is_int64()) return std::optional<std::int64_t>(value->get_int64());
  // An unsigned value above the signed maximum matches none of the branches and ends in the
  // refusal, instead of turning negative in the cast.
  if (value->is_uint64() && value->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return std::optional<std::int64_t>(static_cast<std::int64_t>(value->get_uint64()));
  }
  if (value->is_double()) {
    double d = value->get_double();
    // 3.0 is taken as 3, while 3.5 is refused. The bound lies just under 2^63, about 9.22e18,
    // because casting a double outside the range of the integer is undefined; the finite test
    // keeps infinity and NaN away from the cast.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) {
      return std::optional<std::int64_t>(static_cast<std::int64_t>(d));
    }
  }
  return refuse(fmt::format("\"{}\" is a whole number.", key));
}

Result<std::optional<double>> Arguments::optionalNumber(std::string_view key) const {
  const json::value* value = present(key);
  if (value == nullptr) return std::optional<double>();
  // Whole numbers are accepted too and converted, so 2 reads as 2.0.
  if (value->is_number()) return std::optional<double>(value->to_number<double>());
  return refuse(fmt::format("\"{}\" is a number.", key));
}

// Absent reads as false, but a wrong type, such as the string "true", is still refused. Where
// absent and false must differ, use optionalFlag.
Result<bool> Arguments::flag(std::string_view key) const {
  auto value = optionalFlag(key);
  if (!value) return value.failure();
  return value->value_or(false);
}

Result<std::optional<bool>> Arguments::optionalFlag(std::string_view key) const {
  const json::value* value = present(key);
  if (value == nullptr) return std::optional<bool>();
  if (!value->is_bool()) return refuse(fmt::format("\"{}\" is true or false.", key));
  return std::optional<bool>(value->get_bool());
}

// One element of another type refuses the whole list; nothing is dropped silently. An empty array
// gives a present, empty list, which differs from an absent one.
Result<std::optional<std::vector<std::string>>> Arguments::optionalStrings(std::string_view key) const {
  const json::value* value = present(key);
  if (value == nullptr) return std::optional<std::vector<std::string>>();
  std::vector<std::string> out;
  bool ok = value->is_array();
  if (ok) {
    for (const auto& element : value->get_array()) {
      if (!element.is_string()) {
        ok = false;
        break;
      }
      out.emplace_back(element.get_string());
    }
  }
  if (!ok) return refuse(fmt::format("\"{}\" is a list of strings.", key));
  return std::optional<std::vector<std::string>>(std::move(out));
}

// Here the difference between an absent and an empty list is given up: both come back empty.
Result<std::vector<std::string>> Arguments::strings(std::string_view key) const {
  auto value = optionalStrings(key);
  if (!value) return value.failure();
  return std::move(value).value().value_or(std::vector<std::string>());
}

Result<std::optional<std::vector<Flair>>> Arguments::optionalFlair() const {
  const json::value* value = present("flair");
  if (value == nullptr) return std::optional<std::vector<Flair>>();
  if (!value->is_array()) return refuse(std::string(kFlairMessage));
  std::vector<Flair> tags;
  for (const auto& element : value->get_array()) {
    if (element.is_string()) {
      // A bare string becomes a tag without a color.
      tags.push_back(Flair{std::string(element.get_string()), std::nullopt, {}});
      continue;
    }
    const json::object* tag = element.if_object();
    const json::value* text = tag != nullptr ? tag->if_contains("text") : nullptr;
    const json::value* color = tag != nullptr ? tag->if_contains("color") : nullptr;
    // The null test must stay first, as onlyKeys takes the object by reference. Null is not read
    // as absent inside a tag: {"text": "a", "color": null} is refused, whereas {"text": "a"} is
    // accepted.
    if (tag == nullptr || !onlyKeys(*tag, {"text", "color"}) || text == nullptr || !text->is_string() ||
        (color != nullptr && !color->is_string())) {
      return refuse(std::string(kFlairMessage));
    }
    std::optional<std::string> colorText;
    if (color != nullptr) colorText = std::string(color->get_string());
    tags.push_back(Flair{std::string(text->get_string()), colorText, {}});
  }
  return std::optional<std::vector<Flair>>(std::move(tags));
}

Result<std::vector<Flair>> Arguments::flair() const {
  auto value = optionalFlair();
  if (!value) return value.failure();
  return std::move(value).value().value_or(std::vector<Flair>());
}

Result<std::vector<CardImageSource>> Arguments::images() const {
  const json::value* value = present("images");
  if (value == nullptr) return std::vector<CardImageSource>();
  // One message covers each fault in the shape of the list or an image; only the count has a
  // message of its own.
  auto bad = [] {
    return refuse(
        fmt::format("\"images\" is a list of images, each {{\"path\", \"caption\"}} with the path of a "
                    "local PNG or JPEG file, such as {}.",
                    platform::texts::kExampleImagePath));
  };
  if (!value->is_array()) return bad();
  // Counted before any element is looked at, so nine images are refused for their number even if
  // one is also malformed.
  if (value->get_array().size() > 8) return refuse("\"images\" holds at most 8 images.");
  std::vector<CardImageSource> sources;
  for (const auto& element : value->get_array()) {
    const json::object* image = element.if_object();
    if (image == nullptr || !onlyKeys(*image, {"path", "caption"})) return bad();
    const json::value* path = image->if_contains("path");
    const json::value* caption = image->if_contains("caption");
    // Only the text of the path is judged here; whether it names a readable image is found out in
    // copyCardImages.
    if (path == nullptr || !path->is_string() || util::trim(path->get_string()).empty()) return bad();
    if (caption != nullptr && !caption->is_string()) return bad();
    sources.push_back({std::string(path->get_string()), caption != nullptr ? std::string(caption->get_string()) : ""});
  }
  return sources;
}

// The order of the reads decides which refusal a caller with several bad arguments sees, and an
// early refusal leaves the later keys unnoted in the asked list. The draft is filled only after
// every read has succeeded.
Result<CardDraft> Arguments::cardDraft() const {
  CardDraft draft;
  auto kind = string("kind");
  if (!kind) return kind.failure();
  // The known names are matched by readKnownEnum, which takes a JSON value, so the checked string
  // is wrapped again. A new kind needs its name added to the message below too.
  json::value kindValue(kind.value());
  auto known = readKnownEnum<CardKind>(&kindValue, kCardKindNames);
  if (!known) return refuse("\"kind\" is question, launch, note, update or info.");
  draft.kind = *known;
  auto session = string("session");
  if (!session) return session.failure();
  auto title = string("title");
  if (!title) return title.failure();
  auto words = optionalString("words");
  if (!words) return words.failure();
  auto tags = flair();
  if (!tags) return tags.failure();
  auto options = strings("options");
  if (!options) return options.failure();
  auto other = flag("other");
  if (!other) return other.failure();
  auto command = optionalString("command");
  if (!command) return command.failure();
  auto cwd = optionalString("cwd");
  if (!cwd) return cwd.failure();
  draft.sessionId = std::move(session).value();
  draft.title = std::move(title).value();
  // Absent words become an empty text, while command and cwd keep the difference between absent
  // and empty.
  draft.words = words->value_or("");
  draft.flair = std::move(tags).value();
  draft.options = std::move(options).value();
  draft.other = other.value();
  draft.command = command.value();
  draft.cwd = cwd.value();
  return draft;
}

}  // namespace marrowgate
