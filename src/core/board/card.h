// Cards: what a session puts in front of the user.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/base/date_time.h"
#include "core/base/json_readers.h"
#include "core/board/flair.h"
#include "util/json_write.h"

namespace marrowgate {

enum class CardKind { question, launch, note, update, info };
inline constexpr std::array<std::string_view, 5> kCardKindNames = {"question", "launch", "note", "update", "info"};

enum class CardStatus { open, answered, started, finished, dismissed };
inline constexpr std::array<std::string_view, 5> kCardStatusNames = {"open", "answered", "started", "finished",
                                                                     "dismissed"};

std::string_view nameOf(CardKind kind);
std::string_view nameOf(CardStatus status);
// Questions, launches and updates wait on the user; notes and info cards do not.
bool waitsOnUser(CardKind kind);

struct CardOption {
  std::string label;
  std::string means;

  // "Label: what it means"; nothing when the label is empty.
  static std::optional<CardOption> parse(std::string_view text);
  static CardOption fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;
  bool operator==(const CardOption&) const = default;
};

struct CardAnswer {
  std::optional<std::string> option;  // the label chosen
  std::optional<std::string> text;    // the typed words
  std::string at;

  static CardAnswer fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;
  // "{option} ({words})", the option, or the words alone.
  std::string summary() const;
};

struct CardImage {
  std::string file;  // images/{name}.png or .jpg, relative to the board file's folder
  std::string caption;
  JsonMap extra;

  static bool isImageFile(std::string_view file);
  static std::optional<CardImage> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;
};

struct Card {
  std::string id;
  CardKind kind = CardKind::note;
  std::string from;     // the session that added it
  std::string project;  // that session's project
  std::string added;
  std::string title;
  std::string words;
  std::vector<Flair> flair;
  std::vector<CardOption> options;
  bool other = false;
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  std::vector<CardImage> images;
  CardStatus status = CardStatus::open;
  std::optional<CardAnswer> answer;
  std::vector<std::string> started;
  std::optional<std::string> finishedAt;
  std::optional<std::string> dismissedAt;
  bool unread = false;
  std::optional<std::string> seenAt;
  JsonMap extra;

  static std::optional<Card> fromJson(const JsonMap& map);
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;

  // "Marrowgate: the user {act} (card {id})." on one line.
  std::string userActLine() const;
  // When the user last acted on the card; none while it is open.
  std::optional<DateTime> lastActTime() const;
};

// An open card of a kind that waits on the user.
bool waitsOnUser(const Card& card);

struct CardDraft {
  CardKind kind = CardKind::note;
  std::string sessionId;
  std::string title;
  std::string words;
  std::vector<Flair> flair;
  std::vector<std::string> options;  // "Label: what it means"
  bool other = false;
  std::optional<std::string> command;
  std::optional<std::string> cwd;
  std::vector<CardImage> images;

  CardDraft withImages(std::vector<CardImage> others) const {
    CardDraft copy = *this;
    copy.images = std::move(others);
    return copy;
  }
};

// The flair of a record: unreadable entries dropped.
std::vector<Flair> readFlairList(const boost::json::value* value);
void writeFlairList(util::JsonTextWriter& writer, const std::vector<Flair>& flair);

}  // namespace marrowgate
