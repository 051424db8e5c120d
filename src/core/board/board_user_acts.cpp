// The user's acts in the board window: answers, starts, marks done,
// dismissals and their undoing, dismissing work as possibly stale, and
// asking a session whether its lane is still live.
#include <algorithm>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "core/base/limits.h"
#include "core/base/time_format.h"
#include "core/board/board.h"
#include "util/text.h"

namespace marrowgate {

namespace {

// Both limits go to checkLength together with the text as the user typed it, so spaces at either
// end count toward the length.
constexpr std::size_t kLongestTypedAnswer = 4000;
constexpr std::size_t kLongestNote = 4000;

// How a settled card reads in a refusal: "Card {id} was already {act}."
std::string_view pastActOf(CardStatus status) {
  // The refusals come here only with a settled card, so open simply breaks out to the fallback
  // after the switch. Without a default, a new status also lands on that fallback.
  switch (status) {
    case CardStatus::answered: return "answered";
    case CardStatus::started: return "started";
    case CardStatus::finished: return "marked done";
    case CardStatus::dismissed: return "dismissed";
    case CardStatus::open: break;
  }
  return "left open";
}

// "a question", "an update", "an info card".
std::string_view withArticle(CardKind kind) {
  // The article belongs to the phrase because it varies with the kind ("an update" but "a note"),
  // so messages must not add their own.
  switch (kind) {
    case CardKind::question: return "a question";
    case CardKind::launch: return "a launch";
    case CardKind::note: return "a note";
    case CardKind::update: return "an update";
    case CardKind::info: return "an info card";
  }
  return "a card";
}

// A conflict, unlike the invalid failures below, means the act suits this kind of card but comes
// too late. A finished note reads "Card {id} was already marked done."
Failure alreadySettled(const Card& card) {
  return Failure::conflict(fmt::format("Card {} was already {}.", card.id, pastActOf(card.status)));
}

// The card as the act leaves it, put in place of the old one.
std::pair<Board, Card> replaced(const Board& board, Card card) {
  // The copy shares its lists with the old board until edit() is called, so only the cards list is
  // separated here and the caller's board keeps its old card. The loop copies the card rather than
  // moving it, because the same value is still returned beside the board.
  Board next = board;
  for (auto& c : next.cards.edit()) {
    if (c.id == card.id) c = card;
  }
  return {std::move(next), std::move(card)};
}

// The card may still be acted on: open, or a launch already started.
std::optional<Failure> checkActionable(const Card& card) {
  if (card.status == CardStatus::open) return std::nullopt;
  // A started launch can be started again, marked done or dismissed. Other settled cards are final
  // until the act is undone.
  if (card.status == CardStatus::started && card.kind == CardKind::launch) return std::nullopt;
  return alreadySettled(card);
}

// Whether each of the user's acts may be made on the card as it stands,
// and why not; the acts and the list of acts a card allows both ask here.
std::optional<Failure> answerRefusal(const Card& card) {
  // The kind is checked before the status, so a dismissed note is refused as not being a question
  // rather than as already settled.
  if (card.kind != CardKind::question) {
    return Failure::invalid(
        fmt::format("Card {} is {}: only a question takes an answer.", card.id, withArticle(card.kind)));
  }
  // This does not go through checkActionable: a question has no started stage, so whatever is not
  // open is settled. Changing an answer takes an undo first.
  if (card.status != CardStatus::open) return alreadySettled(card);
  return std::nullopt;
}

std::optional<Failure> startRefusal(const Card& card) {
  if (card.kind != CardKind::launch) {
    return Failure::invalid(
        fmt::format("Card {} is {}: only a launch can be started.", card.id, withArticle(card.kind)));
  }
  return checkActionable(card);
}

std::optional<Failure> finishRefusal(const Card& card) {
  // A question is closed by an answer or a dismissal, and an info card asks for nothing, so
  // finishing is left to launches, notes and updates.
  if (card.kind == CardKind::question || card.kind == CardKind::info) {
    return Failure::invalid(fmt::format("Card {} is {}: it cannot be marked done.", card.id, withArticle(card.kind)));
  }
  return checkActionable(card);
}

std::optional<Failure> dismissRefusal(const Card& card) {
  if (card.kind == CardKind::info) {
    return Failure::invalid(fmt::format("Card {} is an info card: it stays until its session removes it.", card.id));
  }
  return checkActionable(card);
}

std::optional<Failure> undoRefusal(const Card& card) {
  // Open is tested first because an open card has no act behind it, whatever its unread mark says.
  if (card.status == CardStatus::open) return Failure::conflict(fmt::format("Card {} has no act to undo.", card.id));
  // The unread mark is what keeps an act reversible. Each act sets it, and once it is cleared the
  // agent may already be working from the act.
  if (!card.unread) {
    return Failure::conflict(
        fmt::format("The agent was already told of the act on card {}: it cannot be undone.", card.id));
  }
  return std::nullopt;
}

}  // namespace

std::string_view nameOf(UserCardAct act) {
  switch (act) {
    case UserCardAct::answer: return "answer";
    case UserCardAct::start: return "start";
    case UserCardAct::finish: return "finish";
    case UserCardAct::dismiss: return "dismiss";
    case UserCardAct::undo: return "undo";
  }
  return "answer";
}

std::optional<UserCardAct> userCardActNamed(std::string_view name) {
  // Trying each act against nameOf keeps the two directions in step, but a new act must be added
  // to this list too or its name will not be recognised. The match is exact, including case.
  for (UserCardAct act :
       {UserCardAct::answer, UserCardAct::start, UserCardAct::finish, UserCardAct::dismiss, UserCardAct::undo}) {
    if (nameOf(act) == name) return act;
  }
  return std::nullopt;
}

// Each act is offered exactly when its refusal check returns nothing, so the list agrees with what
// the acts themselves accept. An open question gives answer and dismiss; a launch started but not
// yet told to the agent gives start, finish, dismiss and undo.
std::vector<std::string_view> userActsOn(const Card& card) {
  std::vector<std::string_view> acts;
  if (!answerRefusal(card)) acts.push_back(nameOf(UserCardAct::answer));
  if (!startRefusal(card)) acts.push_back(nameOf(UserCardAct::start));
  if (!finishRefusal(card)) acts.push_back(nameOf(UserCardAct::finish));
  if (!dismissRefusal(card)) acts.push_back(nameOf(UserCardAct::dismiss));
  if (!undoRefusal(card)) acts.push_back(nameOf(UserCardAct::undo));
  return acts;
}

// An answer may carry an option, typed words or both, but not neither. Every check runs before the
// copied card is changed, so a refusal leaves no trace.
Result<std::pair<Board, Card>> Board::answerCard(std::string_view id, std::optional<std::string_view> option,
                                                 std::optional<std::string_view> text, const DateTime& now) const {
  auto found = card(id);
  if (!found) return found.failure();
  Card next = found.value();
  if (auto refused = answerRefusal(next)) return *refused;
  // An empty option and blank words count as none.
  const std::string_view chosen = option.value_or(std::string_view());
  // Trimming only decides whether the words are blank. "  yes " is kept with its spaces, while "
  // " counts as none. An absent text trims to empty as well, so the dereference is reached only
  // when there is text.
  const std::string_view typed = util::trim(text.value_or(std::string_view())).empty() ? std::string_view() : *text;
  if (!chosen.empty() &&
      std::none_of(next.options.begin(), next.options.end(), [&](const CardOption& o) { return o.label == chosen; })) {
    return Failure::invalid(fmt::format("The question has no option \"{}\".", chosen));
  }
  // The other flag is what lets a question take typed words, even beside a valid option.
  if (!typed.empty() && !next.other) return Failure::invalid("This question takes no typed words: choose an option.");
  if (auto tooLong = checkLength("answer", typed, kLongestTypedAnswer)) return *tooLong;
  if (chosen.empty() && typed.empty()) {
    return Failure::invalid(next.other ? "Choose an option or type an answer." : "Choose an option.");
  }
  next.status = CardStatus::answered;
  // Empty parts are stored as absent, so a reader of the answer can tell what was given by
  // presence alone.
  auto given = [](std::string_view part) { return part.empty() ? std::nullopt : std::optional<std::string>(part); };
  next.answer = CardAnswer{given(chosen), given(typed), formatIsoLocal(now)};
  next.unread = true;
  return replaced(*this, std::move(next));
}

Result<std::pair<Board, Card>> Board::startLaunch(std::string_view id, const DateTime& now) const {
  auto found = card(id);
  if (!found) return found.failure();
  Card next = found.value();
  if (auto refused = startRefusal(next)) return *refused;
  next.status = CardStatus::started;
  // Starts are appended, not overwritten, so a launch started twice holds both times and an undo
  // can take back just the last one.
  next.started.push_back(formatIsoLocal(now));
  next.unread = true;
  return replaced(*this, std::move(next));
}

// The started list is left alone, which lets an undo bring a finished launch back to started
// instead of open.
Result<std::pair<Board, Card>> Board::finishCard(std::string_view id, const DateTime& now) const {
  auto found = card(id);
  if (!found) return found.failure();
  Card next = found.value();
  if (auto refused = finishRefusal(next)) return *refused;
  next.status = CardStatus::finished;
  next.finishedAt = formatIsoLocal(now);
  next.unread = true;
  return replaced(*this, std::move(next));
}

// As with finishing, earlier starts survive: a launch started once and then dismissed returns to
// started when the dismissal is undone.
Result<std::pair<Board, Card>> Board::dismissCard(std::string_view id, const DateTime& now) const {
  auto found = card(id);
  if (!found) return found.failure();
  Card next = found.value();
  if (auto refused = dismissRefusal(next)) return *refused;
  next.status = CardStatus::dismissed;
  next.dismissedAt = formatIsoLocal(now);
  next.unread = true;
  return replaced(*this, std::move(next));
}

Result<std::pair<Board, Card>> Board::undoCardAct(std::string_view id) const {
  auto found = card(id);
  if (!found) return found.failure();
  Card next = found.value();
  if (auto refused = undoRefusal(next)) return *refused;
  // Only the record belonging to the current status is removed. The pop_back relies on a started
  // card having at least one start, which startLaunch ensures by setting both together.
  switch (next.status) {
    case CardStatus::answered: next.answer.reset(); break;
    case CardStatus::started: next.started.pop_back(); break;
    case CardStatus::finished: next.finishedAt.reset(); break;
    case CardStatus::dismissed: next.dismissedAt.reset(); break;
    case CardStatus::open: break;
  }
  // A launch started before keeps its earlier starts, and stays unread while
  // its last start is newer than the agent's last telling.
  next.status = next.started.empty() ? CardStatus::open : CardStatus::started;
  // A card that falls back to open has nothing left to tell, so the mark goes. Only a remaining
  // start can set it again below.
  next.unread = false;
  if (next.status == CardStatus::started) {
    auto lastStart = tryParseTime(next.started.back());
    auto told = tryParseTime(next.seenAt);
    // With starts at 10:00 and 10:10 and the agent told at 10:05, undoing the second leaves 10:00,
    // which is older than 10:05, so the card is read. Had the agent never been told, it would stay
    // unread. A time that cannot be parsed counts as untold.
    next.unread = !told || !lastStart || lastStart->instant > told->instant;
  }
  return replaced(*this, std::move(next));
}

// Dismissing sets only dismissedAt and keeps the state, so queued work stays queued but drops out
// of openItemsOf, and prune measures its age from the dismissal. The session is not touched, since
// the user's act is no sign of life from the agent.
Result<std::pair<Board, WorkItem>> Board::dismissWork(std::string_view id, const DateTime& now) const {
  auto found = workItem(id);
  if (!found) return found.failure();
  WorkItem next = found.value();
  if (next.state == WorkState::done || next.state == WorkState::failed) {
    return Failure::conflict(fmt::format("Work {} is {}.", id, nameOf(next.state)));
  }
  if (next.isDismissed()) return Failure::conflict(fmt::format("Work {} was already dismissed.", id));
  next.dismissedAt = formatIsoLocal(now);
  Board board = *this;
  for (auto& item : board.work.edit()) {
    if (item.id == next.id) item = next;
  }
  return std::pair{std::move(board), std::move(next)};
}

Result<std::pair<Board, Screenshot>> Board::addScreenshot(std::string_view sessionId, std::string_view file,
                                                          std::string_view windowTitle, std::string_view note,
                                                          const DateTime& now) const {
  if (session(sessionId) == nullptr) return Failure::notFound(fmt::format("No session {} is registered.", sessionId));
  if (!Screenshot::isSafeFile(file))
    return Failure::invalid(fmt::format("{} is not a file in the shots folder.", file));
  if (auto tooLong = checkLength("note", note, kLongestNote)) return *tooLong;
  Screenshot shot;
  // The callback reports whether a candidate id is already used by a screenshot on this board, so
  // that the new id can avoid it.
  shot.id = timestampedId(
      now, sessionId,
      [&](const std::string& candidate) {
        return std::any_of(screenshots.begin(), screenshots.end(),
                           [&](const Screenshot& s) { return s.id == candidate; });
      },
      "shot-");
  shot.session = std::string(sessionId);
  shot.file = std::string(file);
  shot.windowTitle = std::string(windowTitle);
  shot.note = std::string(note);
  shot.taken = formatIsoLocal(now);
  Board next = *this;
  // The list takes a copy because the shot itself is moved into the result on the next line.
  next.screenshots.edit().push_back(shot);
  return std::pair{std::move(next), std::move(shot)};
}

Result<std::pair<Board, LiveCheck>> Board::askLiveCheck(std::string_view sessionId, const DateTime& now) const {
  const Session* owner = session(sessionId);
  if (owner == nullptr) return Failure::notFound(fmt::format("No session {} is registered.", sessionId));
  std::vector<std::string> items = openItemsOf(sessionId);
  // A check without items would never produce a notice, since liveCheckNotice reports only items
  // still open.
  if (items.empty()) return Failure::invalid(fmt::format("Nothing in the lane of {} is open to check.", sessionId));
  LiveCheck check;
  check.id = timestampedId(
      now, sessionId,
      [&](const std::string& candidate) { return owner->liveCheck && owner->liveCheck->id == candidate; }, "check-");
  check.asked = formatIsoLocal(now);
  check.staleAt = owner->seen;  // what the user judged stale: the lane's last sign of life
  check.items = std::move(items);
  Board next = *this;
  // The new check replaces an earlier one whole, so items the agent confirmed before are asked
  // about again if they are still open.
  for (auto& s : next.sessions.edit()) {
    if (s.id == sessionId) s.liveCheck = check;
  }
  return std::pair{std::move(next), std::move(check)};
}

}  // namespace marrowgate
