// Boards of a chosen size for the benchmarks.
#pragma once

#include <string>

#include <fmt/format.h>
#include <boost/json.hpp>

#include "core/base/time_format.h"
#include "core/board/board_text.h"

namespace marrowgate::bench {

// A board of about the given size: sessions with realistic cards and work.
inline Board boardOfSize(std::size_t bytes, DateTime now = *tryParseTime("2026-12-16T10:00:00+00:00")) {
  Board board;
  int n = 0;
  // Measures the encoded text, not the memory used. The check comes before each addition, so the
  // result is the first board to reach the size, over it by at most one session with its four
  // cards and work item; a size of 0 gives an empty board.
  while (encodeBoard(board).size() < bytes) {
    // Seven projects are shared in turn while the agent number is unique: n = 9 gives
    // "project-2/agent-9".
    std::string session = fmt::format("project-{}/agent-{}", n % 7, n);
    board = board.registerSession(session, fmt::format("Project {}", n % 7), fmt::format("Agent {}", n), now).value();
    for (int c = 0; c < 4; ++c) {
      // Session and c together make the id unique, as in "20261216-100002-project-0/agent-0-2" for
      // n = 0, c = 2.
      std::string id = fmt::format("20261216-1000{:02}-{}-{}", c, session, c);
      // Each session gets one answered note (c = 0), one open note (c = 2) and two open questions
      // (c = 1 and 3).
      boost::json::object card{
          {"id", id},
          {"kind", c % 2 ? "question" : "note"},
          {"from", session},
          {"project", fmt::format("project-{}", n % 7)},
          {"added", "2026-12-16T10:00:00+00:00"},
          {"title", "Should the migration run before the nightly build finishes?"},
          {"words", "The schema change touches three tables; running it during the build may lock them."},
          {"flair", boost::json::array{"On deck", boost::json::object{{"text", "Opus"}, {"color", "#7B3FA0"}}}},
          {"options", boost::json::array{boost::json::object{{"label", "Now"}, {"means", "run it at once"}},
                                         boost::json::object{{"label", "Later"}, {"means", "after the build"}}}},
          {"other", true},
          {"status", c == 0 ? "answered" : "open"}};
      board.cards.push_back(*Card::fromJson(card));
    }
    boost::json::object work{{"id", fmt::format("work-20261216-100000-{}-1", session)},
                             {"session", session},
                             {"title", "Running the integration suite"},
                             {"state", "running"},
                             {"progress", 0.25},
                             {"eta_seconds", 540},
                             {"started", "2026-12-16T10:00:00+00:00"}};
    board.work.push_back(*WorkItem::fromJson(work));
    ++n;
  }
  return board;
}

}  // namespace marrowgate::bench
