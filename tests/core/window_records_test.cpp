/*
 * These tests parse boards from JSON and check what happens to their records over time:
 * screenshots handed over, items a session must confirm, a notice of an update and the pruning of
 * old records. The calls that change a board return a new one, in most cases beside a value or
 * counts, and leave their source as it was. So one parsed board can serve several independent
 * calls, while a test of repetition must pass the returned board on. Times are written as offsets
 * in seconds from the fixture's fixed now, which keeps the expected texts exact.
 */
#include "core/board_fixture.h"

namespace marrowgate {
namespace {

using namespace std::chrono_literals;
using testing::BoardTest;
using testing::messageOf;
using testing::valueOf;

class Settle : public BoardTest {};

TEST_F(Settle, ScreenshotDeliveredOnce) {
  // "old" is no readable time, so a later match with iso(0) can only come from the delivery.
  Board board = parse(R"({"format":"marrowgate/1","sessions":[{"id":"s","seen":"old"}],
    "screenshots":[{"id":"p","session":"s","file":"shots/p.png"}]})");
  auto [first, shot] = valueOf(board.markScreenshotDelivered("p", now));
  EXPECT_EQ(shot.delivered, iso(0));
  EXPECT_EQ(first.session("s")->seen, iso(0));
  // This runs on the returned board 60 s later. The first delivery time wins, so a repeated call
  // succeeds without moving either stamp.
  auto [second, again] = valueOf(first.markScreenshotDelivered("p", at(60)));
  EXPECT_EQ(again.delivered, iso(0));
  EXPECT_EQ(second.session("s")->seen, iso(0));  // not touched the second time
  EXPECT_EQ(messageOf(board.markScreenshotDelivered("q", now)), "No screenshot q on the board.");
  EXPECT_TRUE(Screenshot::isSafeFile("shots/a-1_B.png"));
  // Each path breaks a rule: a parent step, another extension, another folder, an empty stem, a
  // leading slash.
  for (std::string_view bad : {"shots/../a.png", "shots/a.jpg", "images/a.png", "shots/.png", "/shots/a.png"}) {
    EXPECT_FALSE(Screenshot::isSafeFile(bad)) << bad;
  }
}

TEST_F(Settle, LivenessChecks) {
  Board board = parse(R"({"format":"marrowgate/1",
    "sessions":[{"id":"s","live_check":{"id":"k","asked":"a","stale_at":"z","items":["c1","w1","gone"]}},{"id":"t"}],
    "cards":[{"id":"c1","from":"s","status":"answered","title":"Ship?"},{"id":"c2","from":"s","kind":"question","title":"Open"},
             {"id":"c3","from":"t"}],
    "work":[{"id":"w1","session":"s","state":"running","title":"Build\n  it"},{"id":"w2","session":"s","state":"done"}]})");
  // c1 is answered and w2 is done, so neither is open. c2 has no status and still counts as open.
  EXPECT_EQ(board.openItemsOf("s"), (std::vector<std::string>{"c2", "w1"}));
  // Only what is both asked about and still open remains: c1 is settled, "gone" names no item, and
  // c2 was never asked about.
  EXPECT_EQ(board.unconfirmedItemsOf("s"), std::vector<std::string>{"w1"});
  auto notice = board.liveCheckNotice("s");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->items.size(), 1u);
  EXPECT_EQ(notice->items[0].kind, "work");
  // The title's line break and spaces are folded into one space, which keeps the notice on one
  // line.
  EXPECT_EQ(notice->message(),
            "Marrowgate: are these still live? Confirm with confirm_live (orrin confirm --session s), or remove "
            "the stale ones: \"Build it\" (w1).");
  EXPECT_FALSE(board.liveCheckNotice("t"));

  // c3 exists but belongs to t, and one such id refuses the whole call.
  EXPECT_EQ(messageOf(board.confirmLive("s", std::vector<std::string>{"c3"}, now)), "No item c3 in the lane of s.");
  EXPECT_EQ(messageOf(board.confirmLive("x", std::nullopt, now)), "No session x is registered.");
  // c2 is accepted because it lies in the lane, yet the returned ids hold just w1, the item the
  // check was waiting for.
  auto [confirmed, ids] = valueOf(board.confirmLive("s", std::vector<std::string>{"w1", "c2"}, now));
  EXPECT_EQ(ids, std::vector<std::string>{"w1"});
  EXPECT_FALSE(confirmed.session("s")->liveCheck);
  EXPECT_EQ(confirmed.session("s")->seen, iso(0));

  // This starts again from board, where the check is still pending. Without a list, the call
  // confirms the items still unconfirmed.
  auto [all, allIds] = valueOf(board.confirmLive("s", std::nullopt, now));
  EXPECT_EQ(allIds, std::vector<std::string>{"w1"});
  EXPECT_FALSE(all.session("s")->liveCheck);
}

TEST_F(Settle, UpdateNotice) {
  // 190 s is 3 min 10 s, and the minutes are rounded up to 4.
  UpdateNotice notice{"u", iso(-60), formatIsoLocal(DateTime::local(now.instant + 190s)), {}};
  EXPECT_TRUE(notice.isInForce(now));
  EXPECT_EQ(notice.describe(now), "Marrowgate is updating and will be back in about 4 minutes (by 2:08 PM).");
  EXPECT_EQ(notice.backByClock(), "2:08 PM");
  // A time already past still reads as 1 minute, never as zero or less.
  notice.backBy = iso(-30);
  EXPECT_EQ(notice.describe(now), "Marrowgate is updating and will be back in about 1 minute (by 2:04 PM).");
  notice.backBy = "later";
  EXPECT_EQ(notice.describe(now), "Marrowgate is updating and will be back soon.");
  EXPECT_EQ(notice.backByClock(), "a few minutes");
  // A start 16 minutes back is too old to be in force, one in the future still counts, and an
  // unreadable one does not.
  notice.started = iso(-16 * 60);
  EXPECT_FALSE(notice.isInForce(now));
  notice.started = iso(600);
  EXPECT_TRUE(notice.isInForce(now));
  notice.started = "?";
  EXPECT_FALSE(notice.isInForce(now));

  Board board = parse(R"({"format":"marrowgate/1","updating":{"id":"u","started":"x"},"duration_history":{"b":[1]}})");
  // Another id leaves the notice alone, the matching id removes it, and no id removes whichever is
  // there.
  EXPECT_TRUE(board.clearUpdate("v").updating);
  Board cleared = board.clearUpdate("u");
  EXPECT_FALSE(cleared.updating);
  EXPECT_EQ(cleared.durationHistory.samples("b"), 1u);
  EXPECT_FALSE(board.clearUpdate(std::nullopt).updating);
  EXPECT_FALSE(board.updateInForce(now));
}

TEST_F(Settle, Prune) {
  // With a keep of 7 days, old (8 days) and ancient fall outside it and recent (1 day) falls
  // inside.
  const std::string old = iso(-8 * 86400), recent = iso(-86400), ancient = iso(-365 * 86400);
  Board board = parse(R"({"format":"marrowgate/1",
    "projects":[{"id":"p"},{"id":"q"},{"id":"r"}],
    "sessions":[{"id":"gone-owner","state":"gone","seen":")" +
                      ancient + R"(","project":"p"},
                {"id":"gone-empty","state":"gone","seen":")" +
                      old + R"(","project":"q"},
                {"id":"active-quiet","seen":")" +
                      old + R"("},
                {"id":"unparsed","state":"gone","seen":"never"}],
    "cards":[{"id":"done","from":"x","status":"finished","finished_at":")" +
                      old + R"("},
             {"id":"open","from":"gone-owner","status":"open","added":")" +
                      ancient + R"("},
             {"id":"fresh","from":"x","status":"dismissed","dismissed_at":")" +
                      recent + R"("}],
    "work":[{"id":"w-old","state":"done","updated":")" +
                      old + R"("},
            {"id":"w-dismissed","state":"running","dismissed_at":")" +
                      old + R"(","updated":")" + recent + R"("},
            {"id":"w-running","state":"running","updated":")" +
                      ancient + R"("}],
    "screenshots":[{"id":"s-old","taken":")" +
                      old + R"("},{"id":"s-new","taken":")" + recent + R"("}]})");
  // A keep longer than a count of microseconds can hold keeps everything.
  for (std::int64_t days : {std::int64_t{200000}, INT64_MAX / 86400}) {
    // 200000 days are 17,280,000,000 s, too many for a 64-bit count of nanoseconds. The other
    // value is the largest number of whole days whose seconds still fit in 64 bits.
    EXPECT_EQ(board.prune(now, std::chrono::seconds(days * 86400)).second.cards, 0u) << days;
  }
  auto [pruned, removed] = board.prune(now, std::chrono::hours(7 * 24));
  EXPECT_EQ(removed.cards, 1u);
  // w-old goes by its update time. w-dismissed goes by its dismissal 8 days ago, although it is
  // running and was updated yesterday.
  EXPECT_EQ(removed.work, 2u);
  EXPECT_EQ(removed.screenshots, 1u);
  EXPECT_EQ(removed.sessions, 2u);  // gone-empty and active-quiet
  // q loses its only session in this same prune and r never had one, so projects must be judged
  // after sessions.
  EXPECT_EQ(removed.projects, 2u);  // q and r
  // A session silent for a year stays while an open card comes from it, and it keeps project p in
  // turn.
  EXPECT_TRUE(pruned.session("gone-owner"));
  // A seen time that can't be read counts as no proof of age, so the session stays.
  EXPECT_TRUE(pruned.session("unparsed"));
  EXPECT_TRUE(pruned.project("p"));
  EXPECT_TRUE(pruned.card("open").ok());
  EXPECT_TRUE(pruned.workItem("w-running").ok());

  // A keep of zero removes every settled card and both screenshots, but an open card has no age
  // limit.
  auto [all, counts] = board.prune(now, std::chrono::seconds(0));
  EXPECT_EQ(counts.cards, 2u);
  EXPECT_EQ(counts.screenshots, 2u);
  EXPECT_TRUE(all.card("open").ok());
}

}  // namespace
}  // namespace marrowgate
