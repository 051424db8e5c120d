/*
 * Copies out of a board the few fields whose changes are told, and compares two such copies. The
 * copies own their strings, so a snapshot can outlive the board it was taken from. changesBetween
 * looks records up by id and makes three passes, over the later cards, the earlier cards and the
 * later work, which fixes the order of its lines.
 */
#include "cli/orrin/board_snapshot.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace marrowgate::cli {

namespace {

// The entries of a snapshot list by id.
template <class T>
class Index {
 public:
  // Keys and pointers refer into the list itself, so the list must outlive the index and stay
  // unchanged meanwhile.
  explicit Index(const std::vector<std::pair<std::string, T>>& list) {
    for (const auto& [id, value] : list) byId_.emplace(id, &value);
  }
  const T* find(const std::string& id) const {
    auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, const T*> byId_;
};

bool ended(WorkState state) { return state == WorkState::done || state == WorkState::failed; }

}  // namespace

BoardSnapshot BoardSnapshot::of(const Board& board) {
  BoardSnapshot snapshot;
  std::unordered_set<std::string_view> seen;
  for (const auto& card : board.cards) {
    if (!seen.insert(card.id).second) continue;
    // Of the starts only the count is kept, which is enough to notice a new one.
    CardState state{card.answer ? card.answer->option : std::nullopt, card.answer ? card.answer->text : std::nullopt,
                    card.started.size(), card.status, card.title};
    snapshot.cards.emplace_back(card.id, std::move(state));
  }
  seen.clear();
  for (const auto& item : board.work) {
    if (!seen.insert(item.id).second) continue;
    snapshot.work.emplace_back(item.id, WorkState_{item.state, item.title});
  }
  return snapshot;
}

std::vector<std::string> changesBetween(const BoardSnapshot& before, const BoardSnapshot& after) {
  std::vector<std::string> lines;
  Index oldCards(before.cards), newCards(after.cards);
  Index oldWork(before.work);
  for (const auto& [id, card] : after.cards) {
    std::string named = fmt::format("{} \"{}\"", id, card.title);
    const auto* old = oldCards.find(id);
    if (old == nullptr) {
      lines.push_back("added " + named);
    } else if (old->starts != card.starts) {
      lines.push_back("started " + named);
    }
    // A new card that is already answered gets two lines, added and answered; a new open card gets
    // only the first. A card that goes back to open gets none here.
    if (old != nullptr && old->status == card.status) continue;
    if (old == nullptr && card.status == CardStatus::open) continue;
    if (card.status == CardStatus::answered) {
      std::string text = card.text && !card.text->empty() ? " " + *card.text : "";
      lines.push_back(fmt::format("answered {}: {}{}", named, card.option.value_or(""), text));
    } else if (card.status == CardStatus::finished || card.status == CardStatus::dismissed) {
      lines.push_back(fmt::format("{} {}", nameOf(card.status), named));
    }
  }
  for (const auto& [id, card] : before.cards) {
    if (newCards.find(id) == nullptr) lines.push_back("removed " + id);
  }
  for (const auto& [id, item] : after.work) {
    const auto* old = oldWork.find(id);
    // Work first seen when already ended is told too, as is a change from done to failed.
    if (ended(item.state) && (old == nullptr || old->state != item.state)) {
      lines.push_back(fmt::format("work {} \"{}\": {}", id, item.title, nameOf(item.state)));
    }
  }
  return lines;
}

}  // namespace marrowgate::cli
