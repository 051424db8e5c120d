#include "core/board/card.h"

#include <fmt/format.h>

#include "core/base/time_format.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

std::string_view nameOf(CardKind kind) { return kCardKindNames[static_cast<std::size_t>(kind)]; }
std::string_view nameOf(CardStatus status) { return kCardStatusNames[static_cast<std::size_t>(status)]; }

bool waitsOnUser(CardKind kind) {
  return kind == CardKind::question || kind == CardKind::launch || kind == CardKind::update;
}

std::vector<Flair> readFlairList(const json::value* value) {
  std::vector<Flair> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : value->get_array()) {
    if (auto flair = Flair::fromJson(element)) out.push_back(std::move(*flair));
  }
  return out;
}

json::array writeFlairList(const std::vector<Flair>& flair) {
  json::array out;
  for (const auto& tag : flair) out.push_back(tag.toJson());
  return out;
}

std::optional<CardOption> CardOption::parse(std::string_view text) {
  std::size_t colon = text.find(':');
  std::string_view label = util::trim(text.substr(0, colon));
  std::string_view means = colon == std::string_view::npos ? std::string_view() : util::trim(text.substr(colon + 1));
  if (label.empty()) return std::nullopt;
  return CardOption{std::string(label), std::string(means)};
}

CardOption CardOption::fromJson(const JsonMap& map) {
  return {readString(member(map, "label")).value_or(""), readString(member(map, "means")).value_or("")};
}

json::object CardOption::toJson() const { return {{"label", label}, {"means", means}}; }

CardAnswer CardAnswer::fromJson(const JsonMap& map) {
  return {readString(member(map, "option")), readString(member(map, "text")),
          readString(member(map, "at")).value_or("")};
}

json::object CardAnswer::toJson() const {
  json::object out;
  out["option"] = option ? json::value(*option) : json::value(nullptr);
  out["text"] = text ? json::value(*text) : json::value(nullptr);
  out["at"] = at;
  return out;
}

std::string CardAnswer::summary() const {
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
  if (caption != nullptr && !caption->is_string()) return std::nullopt;
  return CardImage{*file, readString(caption).value_or(""), unknownKeys(map, {"file", "caption"})};
}

json::object CardImage::toJson() const {
  json::object out = extra;
  out["file"] = file;
  out["caption"] = caption;
  return out;
}

std::optional<Card> Card::fromJson(const JsonMap& map) {
  auto id = readString(member(map, "id"));
  if (!id || id->empty()) return std::nullopt;
  Card card;
  card.id = *id;
  const json::value* rawKind = member(map, "kind");
  auto kind = readKnownEnum<CardKind>(rawKind, kCardKindNames);
  card.kind = kind.value_or(CardKind::note);
  card.from = readString(member(map, "from")).value_or("");
  card.project = readString(member(map, "project")).value_or("");
  card.added = readString(member(map, "added")).value_or("");
  card.title = readString(member(map, "title")).value_or("");
  card.words = readString(member(map, "words")).value_or("");
  card.flair = readFlairList(member(map, "flair"));
  if (const json::value* options = member(map, "options"); options != nullptr && options->is_array()) {
    for (const auto& option : options->get_array()) {
      if (option.is_object()) card.options.push_back(CardOption::fromJson(option.get_object()));
    }
  }
  const json::value* other = member(map, "other");
  card.other = other != nullptr && other->is_bool() && other->get_bool();
  card.command = readString(member(map, "command"));
  card.cwd = readString(member(map, "cwd"));
  if (const json::value* images = member(map, "images"); images != nullptr && images->is_array()) {
    for (const auto& image : images->get_array()) {
      if (!image.is_object()) continue;
      if (auto read = CardImage::fromJson(image.get_object())) card.images.push_back(std::move(*read));
    }
  }
  card.status = readEnum(member(map, "status"), kCardStatusNames, CardStatus::open);
  if (auto answer = readMap(member(map, "answer"))) card.answer = CardAnswer::fromJson(*answer);
  if (const json::value* started = member(map, "started"); started != nullptr && started->is_array()) {
    for (const auto& at : started->get_array()) card.started.push_back(at.is_string() ? std::string(at.get_string()) : "");
  }
  card.finishedAt = readString(member(map, "finished_at"));
  card.dismissedAt = readString(member(map, "dismissed_at"));
  const json::value* unread = member(map, "unread");
  card.unread = unread != nullptr && unread->is_bool() && unread->get_bool();
  card.seenAt = readString(member(map, "seen_at"));
  card.extra = keepUnknownName(
      unknownKeys(map, {"id", "kind", "from", "project", "added", "title", "words", "flair", "options", "other",
                        "command", "cwd", "images", "status", "answer", "started", "finished_at", "dismissed_at",
                        "unread", "seen_at"}),
      "kind", kind, rawKind);
  return card;
}

json::object Card::toJson() const {
  json::object out = extra;
  out["id"] = id;
  // A kind this version does not know stays in the extra keys, as it was.
  if (!extra.contains("kind")) out["kind"] = nameOf(kind);
  out["from"] = from;
  out["project"] = project;
  out["added"] = added;
  out["title"] = title;
  out["words"] = words;
  if (!flair.empty()) out["flair"] = writeFlairList(flair);
  if (kind == CardKind::question) {
    json::array list;
    for (const auto& option : options) list.push_back(option.toJson());
    out["options"] = std::move(list);
    out["other"] = other;
  }
  if (command) out["command"] = *command;
  if (cwd) out["cwd"] = *cwd;
  if (!images.empty()) {
    json::array list;
    for (const auto& image : images) list.push_back(image.toJson());
    out["images"] = std::move(list);
  }
  out["status"] = nameOf(status);
  if (answer) out["answer"] = answer->toJson();
  if (!started.empty()) out["started"] = json::array(started.begin(), started.end());
  if (finishedAt) out["finished_at"] = *finishedAt;
  if (dismissedAt) out["dismissed_at"] = *dismissedAt;
  if (unread) out["unread"] = true;
  if (seenAt) out["seen_at"] = *seenAt;
  return out;
}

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

std::optional<DateTime> Card::lastActTime() const {
  switch (status) {
    case CardStatus::open: return std::nullopt;
    case CardStatus::answered: return answer ? tryParseTime(answer->at) : std::nullopt;
    case CardStatus::started: return started.empty() ? std::nullopt : tryParseTime(started.back());
    case CardStatus::finished: return finishedAt ? tryParseTime(*finishedAt) : std::nullopt;
    case CardStatus::dismissed: return dismissedAt ? tryParseTime(*dismissedAt) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace marrowgate
