// Screenshots, liveness checks and the update notice: records the board window
// writes and the agents' side settles.
#include <algorithm>

#include <fmt/format.h>

#include "core/base/time_format.h"
#include "core/board/board.h"

namespace marrowgate {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The pointer leads into the given vector and holds only until that vector is changed or replaced.
// Callers pass the result of edit(), so writes reach the new board alone.
Session* firstSession(std::vector<Session>& sessions, std::string_view id) {
  auto found = std::find_if(sessions.begin(), sessions.end(), [&](const Session& s) { return s.id == id; });
  return found == sessions.end() ? nullptr : &*found;
}

}  // namespace

Result<Screenshot> Board::screenshot(std::string_view id) const {
  for (const auto& shot : screenshots) {
    if (shot.id == id) return shot;
  }
  return Failure::notFound(fmt::format("No screenshot {} on the board.", id));
}

Result<std::pair<Board, Screenshot>> Board::markScreenshotDelivered(std::string_view id, const DateTime& now) const {
  auto found = screenshot(id);
  if (!found) return found.failure();
  // A second delivery succeeds but changes nothing: the first delivery time stays and the session
  // is not touched.
  if (found->delivered) return std::pair{*this, found.value()};
  Screenshot delivered = found.value();
  delivered.delivered = formatIsoLocal(now);
  Board next = touch(delivered.session, now);
  // The search result is used without an end check, because the lookup above already found this id
  // in the same list.
  auto& list = next.screenshots.edit();
  *std::find_if(list.begin(), list.end(), [&](const Screenshot& s) { return s.id == id; }) = delivered;
  return std::pair{std::move(next), std::move(delivered)};
}

// Cards come first, then work, each in board order. A started launch is not listed, as its status
// is no longer open.
std::vector<std::string> Board::openItemsOf(std::string_view sessionId) const {
  std::vector<std::string> ids;
  for (const auto& c : cards) {
    if (c.from == sessionId && c.status == CardStatus::open) ids.push_back(c.id);
  }
  for (const auto& item : work) {
    bool live = item.state == WorkState::running || item.state == WorkState::queued;
    if (item.session == sessionId && live && !item.isDismissed()) ids.push_back(item.id);
  }
  return ids;
}

// Items settled since the check was asked are filtered out here, not removed from the check. If it
// asked about a, b and c and b has been answered since, a and c remain, in the check's order.
std::vector<std::string> Board::unconfirmedItemsOf(std::string_view sessionId) const {
  const Session* owner = session(sessionId);
  if (owner == nullptr || !owner->liveCheck) return {};
  std::vector<std::string> open = openItemsOf(sessionId);
  std::vector<std::string> unconfirmed;
  for (const auto& id : owner->liveCheck->items) {
    if (contains(open, id)) unconfirmed.push_back(id);
  }
  return unconfirmed;
}

Board Board::withdrawFromLiveCheck(std::string_view sessionId, const std::vector<std::string>& ids) const {
  const Session* owner = session(sessionId);
  if (owner == nullptr || !owner->liveCheck) return *this;
  Board next = *this;
  // The owner points into this board, which must not change, so the session is looked up again in
  // the edited copy.
  Session* target = firstSession(next.sessions.edit(), sessionId);
  std::erase_if(target->liveCheck->items, [&](const std::string& id) { return contains(ids, id); });
  // The check goes even if its list still holds ids, as long as none of those is open any more.
  if (next.unconfirmedItemsOf(sessionId).empty()) firstSession(next.sessions.edit(), sessionId)->liveCheck.reset();
  return next;
}

std::optional<LiveCheckNotice> Board::liveCheckNotice(std::string_view sessionId) const {
  std::vector<std::string> unconfirmed = unconfirmedItemsOf(sessionId);
  if (unconfirmed.empty()) return std::nullopt;
  // An unconfirmed item exists only where the session and its check do, so both can be
  // dereferenced without a test.
  LiveCheckNotice notice{std::string(sessionId), *session(sessionId)->liveCheck, {}};
  for (const auto& id : unconfirmed) {
    if (auto c = card(id)) {
      notice.items.push_back({id, std::string(nameOf(c->kind)), c->title});
    } else if (auto item = workItem(id)) {
      notice.items.push_back({id, "work", item->title});
    }
  }
  return notice;
}

Result<std::pair<Board, std::vector<std::string>>> Board::confirmLive(
    std::string_view sessionId, const std::optional<std::vector<std::string>>& items, const DateTime& now) const {
  if (session(sessionId) == nullptr) {
    return Failure::notFound(fmt::format("No session {} is registered.", sessionId));
  }
  // All ids are verified before anything changes, so one id from another lane fails the whole
  // call. Items that have already ended still pass, as they belong to the lane.
  for (const auto& id : items.value_or(std::vector<std::string>())) {
    bool inLane =
        std::any_of(cards.begin(), cards.end(), [&](const Card& c) { return c.id == id && c.from == sessionId; }) ||
        std::any_of(work.begin(), work.end(), [&](const WorkItem& w) { return w.id == id && w.session == sessionId; });
    if (!inLane) return Failure::notFound(fmt::format("No item {} in the lane of {}.", id, sessionId));
  }
  std::vector<std::string> unconfirmed = unconfirmedItemsOf(sessionId);
  std::vector<std::string> confirmed;
  Board next = *this;
  // Absent items confirm everything outstanding and drop the check, while an empty list confirms
  // nothing. Of the given ids, only those still unconfirmed are returned.
  if (items) {
    for (const auto& id : *items) {
      if (contains(unconfirmed, id)) confirmed.push_back(id);
    }
    next = next.withdrawFromLiveCheck(sessionId, *items);
  } else {
    confirmed = std::move(unconfirmed);
    if (session(sessionId)->liveCheck) firstSession(next.sessions.edit(), sessionId)->liveCheck.reset();
  }
  // The session is touched even when nothing was confirmed, since the reply itself shows the agent
  // is there.
  return std::pair{next.touch(sessionId, now), std::move(confirmed)};
}

std::optional<UpdateNotice> Board::updateInForce(const DateTime& now) const {
  if (updating && updating->isInForce(now)) return updating;
  return std::nullopt;
}

Board Board::clearUpdate(std::optional<std::string_view> id) const {
  Board next = *this;
  // An id that does not match leaves the notice standing, so a late call about an earlier notice
  // cannot clear a newer one. Without an id, whichever notice is present goes.
  if (!updating || (id && *id != updating->id)) return next;
  next.updating.reset();
  return next;
}

}  // namespace marrowgate
