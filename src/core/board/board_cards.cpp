// The board's card operations.
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "core/base/limits.h"
#include "core/base/time_format.h"
#include "core/board/board.h"
#include "util/text.h"

namespace marrowgate {

namespace {

// Adds, finds, removes and marks as seen the cards of a board. Changes are made on a copy, which
// is returned, so the caller's board stays as it was even when a check fails. addCard runs all its
// checks before it makes an id or touches the session, and the first failed check is the one
// reported. card() is the lookup the other operations rest on. The unread flag links the two
// sides: unreadCardsOf reads it and markCardsSeen clears it.
Failure noCard(std::string_view id) { return Failure::notFound(fmt::format("No card {} on the board.", id)); }

}  // namespace

// Expects one caption per image, blank ones included, so the number of captions stands for the
// number of images. No captions means no images, which passes for every kind, update cards too.
std::optional<Failure> Board::checkImageCaptions(CardKind kind, const std::vector<std::string>& captions) {
  if (captions.empty()) return std::nullopt;
  if (kind == CardKind::update) return Failure::invalid("An update card takes no images.");
  if (captions.size() > 8) return Failure::invalid("A card has at most 8 images.");
  for (std::size_t i = 0; i < captions.size(); ++i) {
    if (util::utf16Length(captions[i]) > 300) {
      // Images are counted from one in messages: captions[0] is reported as image 1.
      return Failure::invalid(fmt::format("The caption of image {} is longer than 300 characters.", i + 1));
    }
  }
  return std::nullopt;
}

std::optional<Failure> Board::checkCardImages(CardKind kind, const std::vector<CardImage>& images) {
  std::vector<std::string> captions;
  for (const auto& image : images) captions.push_back(image.caption);
  if (auto failure = checkImageCaptions(kind, captions)) return failure;
  // Files are looked at after the captions, so a card with nine images is refused for the count
  // before any file name is checked.
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (!CardImage::isImageFile(images[i].file)) {
      return Failure::invalid(fmt::format("Image {} is not a file in the images folder.", i + 1));
    }
  }
  return std::nullopt;
}

Result<std::pair<Board, Card>> Board::addCard(const CardDraft& draft, const DateTime& now) const {
  if (util::trim(draft.title).empty()) return Failure::invalid("A card needs a title.");
  // The list is built in full before the loop starts; the loop then returns the first failure in
  // list order, so an overlong session id is reported before an overlong title.
  for (auto tooLong : {checkLength("session id", draft.sessionId, 200), checkLength("title", draft.title, 200),
                       checkLength("words", draft.words, 4000), checkLength("command", draft.command, 4000),
                       checkLength("working folder", draft.cwd, 1000)}) {
    if (tooLong) return *tooLong;
  }
  // The length limit holds for options on any kind of card. The count and label rules below apply
  // to questions; options sent with another kind pass this check and are then dropped.
  for (const auto& option : draft.options) {
    if (util::utf16Length(option) > 200) return Failure::invalid("The option is longer than 200 characters.");
  }
  auto flair = checkFlair(draft.flair);
  if (!flair) return flair.failure();

  std::vector<CardOption> options;
  if (draft.kind == CardKind::question) {
    if (draft.options.size() < 2 || draft.options.size() > 4) {
      return Failure::invalid("A question has two to four options (\"Label: what it means\").");
    }
    for (const auto& text : draft.options) {
      auto option = CardOption::parse(text);
      if (!option) return Failure::invalid(fmt::format("An option needs a label: \"{}\".", text));
      options.push_back(std::move(*option));
    }
  }
  if (draft.kind == CardKind::launch && (!draft.command || util::trim(*draft.command).empty())) {
    return Failure::invalid("A launch needs a command.");
  }
  if (auto failure = checkCardImages(draft.kind, draft.images)) return *failure;

  // The set holds views into this board's own ids, not copies. That works because cards is not
  // changed while the id is being made.
  std::unordered_set<std::string_view> ids;
  for (const auto& c : cards) ids.insert(c.id);
  Card card;
  card.id = timestampedId(now, draft.sessionId, [&](const std::string& id) { return ids.count(id) > 0; });
  card.kind = draft.kind;
  card.from = draft.sessionId;
  const Session* owner = session(draft.sessionId);
  // A session the board does not know leaves the project empty; the card is added all the same.
  card.project = owner != nullptr ? owner->project : "";
  card.added = formatIsoLocal(now);
  card.title = draft.title;
  card.words = draft.words;
  card.flair = std::move(flair).value();
  card.options = std::move(options);
  // Typed answers, and below them the command and folder, are kept just for the kind that uses
  // them; on other kinds they are ignored without a failure.
  card.other = draft.kind == CardKind::question && draft.other;
  if (draft.kind == CardKind::launch) {
    card.command = draft.command;
    card.cwd = draft.cwd;
  }
  card.images = draft.images;

  Board next = touch(draft.sessionId, now);
  // The list takes a copy, so that the card itself can be moved into the result.
  next.cards.push_back(card);
  return std::pair{std::move(next), std::move(card)};
}

Result<Card> Board::card(std::string_view id) const {
  for (const auto& c : cards) {
    if (c.id == id) return c;
  }
  return noCard(id);
}

Result<Board> Board::removeCard(std::string_view id) const {
  auto found = card(id);
  if (!found) return found.failure();
  Board next = *this;
  auto& list = next.cards.edit();
  std::erase_if(list, [&](const Card& c) { return c.id == id; });
  // found holds its own copy of the card, so its session can still be read after the erase. The id
  // also leaves that session's live check, which may end the check.
  return next.withdrawFromLiveCheck(found->from, {std::string(id)});
}

std::vector<Card> Board::unreadCardsOf(std::string_view sessionId) const {
  std::vector<Card> out;
  for (const auto& c : cards) {
    if (c.from == sessionId && c.unread) out.push_back(c);
  }
  return out;
}

Board Board::markCardsSeen(std::string_view sessionId, const DateTime& now) const {
  Board next = *this;
  // With nothing unread the copy goes back before edit() is called on its cards.
  bool any = std::any_of(cards.begin(), cards.end(), [&](const Card& c) { return c.from == sessionId && c.unread; });
  if (!any) return next;
  // One time serves all the cards marked here. undoCardAct later compares a launch's last start
  // with it.
  std::string time = formatIsoLocal(now);
  for (auto& c : next.cards.edit()) {
    if (c.from != sessionId || !c.unread) continue;
    c.unread = false;
    c.seenAt = time;
  }
  return next;
}

}  // namespace marrowgate
