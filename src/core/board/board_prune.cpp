// Pruning: settled cards, ended work, old screenshots, and the sessions and
// projects that nothing names any more leave the board once they are old.
#include <unordered_set>

#include "core/base/time_format.h"
#include "core/board/board.h"

namespace marrowgate {

namespace {

template <class Record, class Goes>
std::size_t removeWhere(util::SharedList<Record>& list, Goes goes) {
  if (std::none_of(list.begin(), list.end(), goes)) return 0;
  return static_cast<std::size_t>(std::erase_if(list.edit(), goes));
}

}  // namespace

std::pair<Board, PruneCounts> Board::prune(const DateTime& now, std::chrono::seconds keep) const {
  // A time that does not parse never makes anything old.
  // Compared in whole seconds, so that no keep converts into a count that wraps.
  auto isOld = [&](const std::optional<DateTime>& time) {
    return time && std::chrono::duration_cast<std::chrono::seconds>(now.instant - time->instant) > keep;
  };
  auto isOldText = [&](const std::string& text) { return isOld(tryParseTime(text)); };

  Board next = *this;
  PruneCounts removed;
  removed.cards =
      removeWhere(next.cards, [&](const Card& c) { return c.status != CardStatus::open && isOld(c.lastActTime()); });
  removed.work = removeWhere(next.work, [&](const WorkItem& w) {
    bool ended = w.state == WorkState::done || w.state == WorkState::failed || w.isDismissed();
    return ended && isOldText(w.dismissedAt.value_or(w.updated));
  });
  removed.screenshots = removeWhere(next.screenshots, [&](const Screenshot& s) { return isOldText(s.taken); });

  std::unordered_set<std::string_view> named;
  for (const auto& c : next.cards) named.insert(c.from);
  for (const auto& w : next.work) named.insert(w.session);
  for (const auto& s : next.screenshots) named.insert(s.session);
  removed.sessions = removeWhere(next.sessions, [&](const Session& s) {
    if (named.count(s.id) > 0) return false;
    auto seen = tryParseTime(s.seen);
    bool quiet = seen && now.instant - seen->instant > std::chrono::hours(1);
    return seen && (s.hasLeft || quiet) && isOld(seen);
  });

  std::unordered_set<std::string_view> namedProjects;
  for (const auto& s : next.sessions) namedProjects.insert(s.project);
  for (const auto& c : next.cards) namedProjects.insert(c.project);
  for (const auto& w : next.work) namedProjects.insert(w.project);
  removed.projects = removeWhere(next.projects, [&](const Project& p) { return namedProjects.count(p.id) == 0; });
  return {std::move(next), removed};
}

}  // namespace marrowgate
