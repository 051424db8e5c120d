/*
 * Turns cards and their parts to and from JSON, and works out from a card's status what the user
 * did and when. Reading is lenient: a card needs a non-empty id, while other missing or unreadable
 * values become defaults or are skipped. Keys outside the known set travel in extra and are
 * written back, so a read followed by a write keeps them. Card::fromJson and Card::write hand
 * options, answers, images and flair to those types' own readers and writers, so a change to a
 * stored key has to be made on both sides.
 */
#include "core/board/card.h"

#include <fmt/format.h>

#include "core/base/time_format.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

// The enumerator's number is the index into the name array, so both must keep the same order:
// CardKind::update is 3 and picks "update". The value is not range-checked.
std::string_view nameOf(CardKind kind) { return kCardKindNames[static_cast<std::size_t>(kind)]; }
std::string_view nameOf(CardStatus status) { return kCardStatusNames[static_cast<std::size_t>(status)]; }

bool waitsOnUser(CardKind kind) {
  return kind == CardKind::question || kind == CardKind::launch || kind == CardKind::update;
}

bool waitsOnUser(const Card& card) { return card.status == CardStatus::open && waitsOnUser(card.kind); }

std::vector<Flair> readFlairList(const json::value* value) {
  std::vector<Flair> out;
  // A missing key arrives as a null pointer, and it gives the same empty list as a value of the
  // wrong type.
  if (value == nullptr || !value->is_array()) return out;
  out.reserve(value->get_array().size());
  for (const auto& element : value->get_array()) {
    if (auto flair = Flair::fromJson(element)) out.push_back(std::move(*flair));
  }
  return out;
}

// Writes an array even for an empty list; a caller that wants the key left out has to test for
// that first, as Card::write does.
void writeFlairList(util::JsonTextWriter& w, const std::vector<Flair>& flair) {
  w.beginArray();
  for (const auto& tag : flair) tag.write(w);
  w.endArray();
}

std::optional<CardOption> CardOption::parse(std::string_view text) {
  // Only the first colon splits, so "Yes: go: now" gives the label "Yes" and the meaning "go:
  // now". With no colon, find returns npos and the whole text becomes the label.
  std::size_t colon = text.find(':');
  std::string_view label = util::trim(text.substr(0, colon));
  // The npos test is needed because npos + 1 wraps to 0, which would repeat the whole text as the
  // meaning.
  std::string_view means = colon == std::string_view::npos ? std::string_view() : util::trim(text.substr(colon + 1));
  if (label.empty()) return std::nullopt;
  return CardOption{std::string(label), std::string(means)};
}

// Unlike parse, this keeps an option whose label is missing, with an empty label.
CardOption CardOption::fromJson(const JsonMap& map) {
  return {readString(member(map, "label")).value_or(""), readString(member(map, "means")).value_or("")};
}

void CardOption::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.field("label", label);
  w.field("means", means);
  w.endObject();
}

json::object CardOption::toJson() const { return util::objectOf(*this); }

CardAnswer CardAnswer::fromJson(const JsonMap& map) {
  return {readString(member(map, "option")), readString(member(map, "text")),
          readString(member(map, "at")).value_or("")};
}

void CardAnswer::write(util::JsonTextWriter& w) const {
  w.beginObject();
  // Both keys are written each time, with null for an absent value, so an empty string stays
  // distinct from no value at all.
  for (auto [name, member] : {std::pair{"option", &option}, std::pair{"text", &text}}) {
    w.key(name);
    if (*member) {
      w.string(**member);
    } else {
      w.null();
    }
  }
  w.field("at", at);
  w.endObject();
}

json::object CardAnswer::toJson() const { return util::objectOf(*this); }

std::string CardAnswer::summary() const {
  // Text of white space alone counts as no words. Option "Yes" with text " today " gives "Yes
  // (today)", with blank text it gives "Yes", and with neither the result is empty.
  std::string words = text ? std::string(util::trim(*text)) : std::string();
  if (!option) return words;
  if (!words.empty()) return fmt::format("{} ({})", *option, words);
  return *option;
}

bool CardImage::isImageFile(std::string_view file) {
  return util::isPlainFileName(file, "images/", 120, {".png", ".jpg"});
}

std::optional<CardImage> CardImage::fromJson(const JsonMap& map) {
  auto file = readString(member(map, "file"));
  if (!file || !isImageFile(*file)) return std::nullopt;
  const json::value* caption = member(map, "caption");
  // A missing caption is read as empty, but one that is present and not readable as a string
  // rejects the whole image.
  if (caption != nullptr && !readString(caption)) return std::nullopt;
  return CardImage{*file, readString(caption).value_or(""), unknownKeys(map, {"file", "caption"})};
}

void CardImage::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra);
  w.field("file", file);
  w.field("caption", caption);
  w.endObject();
}

json::object CardImage::toJson() const { return util::objectOf(*this); }

namespace {

// A card's keys, read in one pass: most of a board is cards.
constexpr auto kCardKeyNames = std::to_array<std::string_view>(
    {"id",      "kind", "from",   "project", "added",  "title",   "words",       "flair",        "options", "other",
     "command", "cwd",  "images", "status",  "answer", "started", "finished_at", "dismissed_at", "unread",  "seen_at"});
// These positions are worked out at compile time from the array above, so its order can change
// freely. A new key needs an entry there and a constant here, besides its lines in fromJson and
// write.
constexpr std::size_t kId = placeOf(kCardKeyNames, "id");
constexpr std::size_t kKind = placeOf(kCardKeyNames, "kind");
constexpr std::size_t kFrom = placeOf(kCardKeyNames, "from");
constexpr std::size_t kProject = placeOf(kCardKeyNames, "project");
constexpr std::size_t kAdded = placeOf(kCardKeyNames, "added");
constexpr std::size_t kTitle = placeOf(kCardKeyNames, "title");
constexpr std::size_t kWords = placeOf(kCardKeyNames, "words");
constexpr std::size_t kFlair = placeOf(kCardKeyNames, "flair");
constexpr std::size_t kOptions = placeOf(kCardKeyNames, "options");
constexpr std::size_t kOther = placeOf(kCardKeyNames, "other");
constexpr std::size_t kCommand = placeOf(kCardKeyNames, "command");
constexpr std::size_t kCwd = placeOf(kCardKeyNames, "cwd");
constexpr std::size_t kImages = placeOf(kCardKeyNames, "images");
constexpr std::size_t kStatus = placeOf(kCardKeyNames, "status");
constexpr std::size_t kAnswer = placeOf(kCardKeyNames, "answer");
constexpr std::size_t kStarted = placeOf(kCardKeyNames, "started");
constexpr std::size_t kFinishedAt = placeOf(kCardKeyNames, "finished_at");
constexpr std::size_t kDismissedAt = placeOf(kCardKeyNames, "dismissed_at");
constexpr std::size_t kUnread = placeOf(kCardKeyNames, "unread");
constexpr std::size_t kSeenAt = placeOf(kCardKeyNames, "seen_at");

}  // namespace

std::optional<Card> Card::fromJson(const JsonMap& map) {
  RecordMembers<kCardKeyNames.size()> members = readMembers(map, kCardKeyNames);
  const auto& at = members.known;
  auto id = readString(at[kId]);
  if (!id || id->empty()) return std::nullopt;
  Card card;
  card.id = *id;
  // The raw value is kept beside the parsed kind because the end of this function needs both to
  // preserve a name it does not know.
  const json::value* rawKind = at[kKind];
  auto kind = readKnownEnum<CardKind>(rawKind, kCardKindNames);
  // An unknown kind acts as a note, so such a card never waits on the user.
  card.kind = kind.value_or(CardKind::note);
  card.from = readString(at[kFrom]).value_or("");
  card.project = readString(at[kProject]).value_or("");
  card.added = readString(at[kAdded]).value_or("");
  card.title = readString(at[kTitle]).value_or("");
  card.words = readString(at[kWords]).value_or("");
  card.flair = readFlairList(at[kFlair]);
  if (const json::value* options = at[kOptions]; options != nullptr && options->is_array()) {
    for (const auto& option : options->get_array()) {
      if (option.is_object()) card.options.push_back(CardOption::fromJson(option.get_object()));
    }
  }
  const json::value* other = at[kOther];
  // Only a JSON true sets this; a missing key, a string or a number leaves it false.
  card.other = other != nullptr && other->is_bool() && other->get_bool();
  card.command = readString(at[kCommand]);
  card.cwd = readString(at[kCwd]);
  if (const json::value* images = at[kImages]; images != nullptr && images->is_array()) {
    for (const auto& image : images->get_array()) {
      if (!image.is_object()) continue;
      if (auto read = CardImage::fromJson(image.get_object())) card.images.push_back(std::move(*read));
    }
  }
  card.status = readEnum(at[kStatus], kCardStatusNames, CardStatus::open);
  if (auto answer = readMap(at[kAnswer])) card.answer = CardAnswer::fromJson(*answer);
  if (const json::value* started = at[kStarted]; started != nullptr && started->is_array()) {
    // An unreadable entry becomes an empty string instead of being skipped, so the number of
    // starts and their order are kept.
    for (const auto& when : started->get_array()) card.started.push_back(readString(&when).value_or(""));
  }
  card.finishedAt = readString(at[kFinishedAt]);
  card.dismissedAt = readString(at[kDismissedAt]);
  const json::value* unread = at[kUnread];
  card.unread = unread != nullptr && unread->is_bool() && unread->get_bool();
  card.seenAt = readString(at[kSeenAt]);
  // Comes last because it moves the extra keys out of members. A "kind" entry left in extra here
  // is what makes write hold back its own "kind".
  card.extra = keepUnknownName(std::move(members.extra), "kind", kind, rawKind);
  return card;
}

void Card::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra);
  w.field("id", id);
  // A kind this version does not know stays in the extra keys, as it was.
  if (!extra.contains("kind")) w.field("kind", nameOf(kind));
  w.field("from", from);
  w.field("project", project);
  w.field("added", added);
  w.field("title", title);
  w.field("words", words);
  if (!flair.empty()) {
    w.key("flair");
    writeFlairList(w, flair);
  }
  // Options and the other flag are written for questions only; on a card of another kind they are
  // read but do not survive a write.
  if (kind == CardKind::question) {
    w.key("options");
    w.beginArray();
    for (const auto& option : options) option.write(w);
    w.endArray();
    w.key("other");
    w.boolean(other);
  }
  // Presence decides, not content: a command that is set but empty is still written.
  if (command) w.field("command", *command);
  if (cwd) w.field("cwd", *cwd);
  if (!images.empty()) {
    w.key("images");
    w.beginArray();
    for (const auto& image : images) image.write(w);
    w.endArray();
  }
  w.field("status", nameOf(status));
  if (answer) {
    w.key("answer");
    answer->write(w);
  }
  if (!started.empty()) {
    w.key("started");
    w.beginArray();
    for (const auto& at : started) w.string(at);
    w.endArray();
  }
  if (finishedAt) w.field("finished_at", *finishedAt);
  if (dismissedAt) w.field("dismissed_at", *dismissedAt);
  // Written only when true, since fromJson takes a missing key as false.
  if (unread) {
    w.key("unread");
    w.boolean(true);
  }
  if (seenAt) w.field("seen_at", *seenAt);
  w.endObject();
}

json::object Card::toJson() const { return util::objectOf(*this); }

// The status alone picks the wording. White space is collapsed over the whole act, so a title or
// typed answer with line breaks still fits one line, for example: Marrowgate: the user dismissed
// "Deploy" (card c7).
std::string Card::userActLine() const {
  std::string act;
  switch (status) {
    case CardStatus::open: act = fmt::format("has not acted on \"{}\"", title); break;
    case CardStatus::answered:
      act = fmt::format("answered \"{}\": {}", title, answer ? answer->summary() : std::string());
      break;
    case CardStatus::started: act = fmt::format("started \"{}\"", title); break;
    case CardStatus::finished: act = fmt::format("marked \"{}\" done", title); break;
    case CardStatus::dismissed: act = fmt::format("dismissed \"{}\"", title); break;
  }
  return fmt::format("Marrowgate: the user {} (card {}).", util::collapseWhiteSpace(act), id);
}

// Reads only the time that belongs to the current status, so a card started twice and then
// finished gives finishedAt, not a start. A missing time gives none.
std::optional<DateTime> Card::lastActTime() const {
  switch (status) {
    case CardStatus::open: return std::nullopt;
    case CardStatus::answered: return answer ? tryParseTime(answer->at) : std::nullopt;
    // The last entry counts as the latest start. The empty test must come first, as back() on an
    // empty vector is undefined.
    case CardStatus::started: return started.empty() ? std::nullopt : tryParseTime(started.back());
    case CardStatus::finished: return finishedAt ? tryParseTime(*finishedAt) : std::nullopt;
    case CardStatus::dismissed: return dismissedAt ? tryParseTime(*dismissedAt) : std::nullopt;
  }
  // Reached only if status holds a value outside the enumerators, as each of them returns above.
  return std::nullopt;
}

}  // namespace marrowgate
