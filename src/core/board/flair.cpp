/*
 * Reads, writes and checks flair tags, each a text with an optional color. A tag with nothing but
 * text is stored as a bare JSON string, any other as an object. Reading tolerates a bad color,
 * while checkFlair refuses it.
 */
#include "core/board/flair.h"

#include <fmt/format.h>

#include "core/base/limits.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

std::optional<Flair> Flair::fromJson(const json::value& value) {
  if (auto text = readString(&value)) return Flair{std::move(*text), std::nullopt, {}};
  auto map = readMap(&value);
  if (!map) return std::nullopt;
  auto text = readString(member(*map, "text"));
  if (!text) return std::nullopt;
  Flair flair{*text, std::nullopt, unknownKeys(*map, {"text", "color"})};
  const json::value* color = member(*map, "color");
  auto colorText = readString(color);
  // A color goes either to the color field in capitals or, if unusable, to extra as it came. It
  // never lands in both, so write does not repeat the key.
  if (colorText && isHexColor(*colorText)) {
    flair.color = util::asciiUpper(*colorText);
  } else if (color != nullptr) {
    flair.extra["color"] = *color;  // kept as it was, written back unchanged
  }
  return flair;
}

void Flair::write(util::JsonTextWriter& w) const {
  if (!color && extra.empty()) {
    w.string(text);
    return;
  }
  w.beginObject();
  w.members(extra);
  w.field("text", text);
  if (color) w.field("color", *color);
  w.endObject();
}

json::value Flair::toJson() const {
  if (!color && extra.empty()) return json::string(text);
  return util::objectOf(*this);
}

std::string Flair::textForm() const { return color ? text + "=" + *color : text; }

// The first bad tag fails the whole list; an empty list passes.
Result<std::vector<Flair>> checkFlair(const std::vector<Flair>& flair) {
  if (flair.size() > 4) return Failure::invalid("Flair is at most 4 tags.");
  std::vector<Flair> cleaned;
  cleaned.reserve(flair.size());
  for (const Flair& tag : flair) {
    // The limits apply to the trimmed text, so outer spaces do not count towards the 24 UTF-16
    // units.
    std::string_view text = util::trim(tag.text);
    if (text.empty() || util::hasLineBreak(text)) return Failure::invalid("A flair tag is one short line.");
    if (util::utf16Length(text) > 24) return Failure::invalid("The flair tag is longer than 24 characters.");
    Flair clean{std::string(text), tag.color, tag.extra};
    if (clean.color) {
      if (!isHexColor(*clean.color)) {
        return Failure::invalid(fmt::format("The flair color \"{}\" is not #RRGGBB, such as #7B3FA0.", *clean.color));
      }
      clean.color = util::asciiUpper(*clean.color);
    }
    cleaned.push_back(std::move(clean));
  }
  return cleaned;
}

}  // namespace marrowgate
