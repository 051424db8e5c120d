/*
 * Follows a request's JSON on its way in and a result's JSON on its way out. The first tests give
 * JSON text to the argument reader and compare the typed values or the exact wording of a refusal.
 * The next build cards, work and notices by hand and compare the JSON made from them. The last
 * joins both halves: it registers a session, then queues, updates and finishes work on a store in
 * a temporary folder, each step needing what the one before it left there. The calls on the store
 * are coroutines, run to their end one at a time.
 */
#include <gtest/gtest.h>

#include "core/base/time_format.h"
#include "platform/texts.h"
#include "run_loop.h"
#include "server/endpoint_calls.h"
#include "service/api_shapes.h"
#include "service/arguments.h"
#include "temp_folder.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace marrowgate {
namespace {

namespace json = boost::json;
using testing::runLoop;

// For text known to hold a JSON object: a parse error is not looked at here.
json::object objectOf(std::string_view text) { return util::parseJson(text).value.as_object(); }

// An unexpected success compares as "(accepted)", so the check fails with readable text and
// failure() is not asked of a result that has none.
template <class T>
std::string refusal(const Result<T>& result) {
  return result.ok() ? "(accepted)" : result.failure().message;
}

TEST(Arguments, TypesAndRefusals) {
  auto args = objectOf(R"({"slots":3.0,"half":2.5,"title":"   ","name":"Main","n":null,"yes":"yes","list":["a",1],
    "flair":["Opus",{"text":"P1","color":"#7B3FA0"}],"progress":1})");
  Arguments a(args);
  // A number counts as whole by its value, not its spelling: 3.0 is taken as 3, while 2.5 is
  // refused.
  EXPECT_EQ(a.optionalInt("slots").value(), 3);
  EXPECT_EQ(refusal(a.optionalInt("half")), "\"half\" is a whole number.");
  // Three spaces count as empty, and for a required string null is answered just like a blank one.
  EXPECT_EQ(refusal(a.string("title")), "\"title\" is required: a non-empty string.");
  EXPECT_EQ(refusal(a.string("n")), "\"n\" is required: a non-empty string.");
  EXPECT_EQ(a.string("name").value(), "Main");
  // For an optional string null means absent, but a value of the wrong type is still refused and
  // not treated as missing.
  EXPECT_EQ(a.optionalString("n").value(), std::nullopt);
  EXPECT_EQ(refusal(a.optionalString("slots")), "\"slots\" is a string.");
  EXPECT_EQ(refusal(a.optionalFlag("yes")), "\"yes\" is true or false.");
  // A missing flag reads as false and, below, a missing list as an empty one; neither is a
  // refusal.
  EXPECT_FALSE(a.flag("missing").value());
  EXPECT_EQ(refusal(a.strings("list")), "\"list\" is a list of strings.");
  EXPECT_TRUE(a.strings("missing")->empty());
  EXPECT_EQ(a.optionalNumber("progress").value(), 1.0);
  auto flair = a.flair().value();
  ASSERT_EQ(flair.size(), 2u);
  // A tag given as a plain string has no color, which is kept apart from an empty one.
  EXPECT_EQ(flair[0].color, std::nullopt);
  EXPECT_EQ(flair[1].color, "#7B3FA0");

  const std::string flairMessage =
      "\"flair\" is a list of tags, each a string or {\"text\", \"color\"} with the color as #RRGGBB.";
  // An unknown key, a color that is no string, a value that is no list and a tag that is a number
  // share one message, which spells out the whole accepted shape.
  for (std::string_view bad : {R"({"flair":[{"text":"a","x":1}]})", R"({"flair":[{"text":"a","color":7}]})",
                               R"({"flair":"Opus"})", R"({"flair":[3]})"}) {
    auto object = objectOf(bad);
    EXPECT_EQ(refusal(Arguments(object).flair()), flairMessage) << bad;
  }
}

TEST(Arguments, Images) {
  const std::string longMessage =
      "\"images\" is a list of images, each {\"path\", \"caption\"} with the path of a local PNG or JPEG file, such "
      "as " +
      std::string(platform::texts::kExampleImagePath) + ".";
  std::string nine = R"({"images":[)";
  // Nine valid entries, one over the limit of 8, with a comma before each but the first. Nothing
  // else is wrong with them, so the count alone causes the refusal.
  for (int i = 0; i < 9; ++i) nine += std::string(i ? "," : "") + R"({"path":"/a.png"})";
  nine += "]}";
  struct Row {
    std::string text, message;
  };
  // After the count come a missing path, a blank path, an unknown key and a lone object where a
  // list belongs.
  for (const Row& row : std::vector<Row>{{nine, "\"images\" holds at most 8 images."},
                                         {R"({"images":[{"caption":"x"}]})", longMessage},
                                         {R"({"images":[{"path":"  "}]})", longMessage},
                                         {R"({"images":[{"path":"/a.png","size":1}]})", longMessage},
                                         {R"({"images":{"path":"/a.png"}})", longMessage}}) {
    auto object = objectOf(row.text);
    EXPECT_EQ(refusal(Arguments(object).images()), row.message) << row.text;
  }
  auto object = objectOf(R"({"images":[{"path":"/a.png"},{"path":"/b.jpg","caption":"B"}]})");
  auto images = Arguments(object).images().value();
  // A caption left out reads as an empty string, not as a refusal.
  EXPECT_EQ(images[0].caption, "");
  EXPECT_EQ(images[1].caption, "B");
}

TEST(Arguments, CardDraft) {
  auto poll = objectOf(R"({"kind":"poll","session":"s","title":"t"})");
  // Session and title are given here, so the refusal can come from the kind alone.
  EXPECT_EQ(refusal(Arguments(poll).cardDraft()), "\"kind\" is question, launch, note, update or info.");
  auto noSession = objectOf(R"({"kind":"note","title":"t"})");
  EXPECT_EQ(refusal(Arguments(noSession).cardDraft()), "\"session\" is required: a non-empty string.");
  auto good = objectOf(R"({"kind":"question","session":"s","title":"t","options":["A: a","B"],"other":true})");
  auto draft = Arguments(good).cardDraft().value();
  EXPECT_EQ(draft.kind, CardKind::question);
  // Words may be left out of a draft and then read as empty.
  EXPECT_EQ(draft.words, "");
  EXPECT_EQ(draft.options.size(), 2u);
  EXPECT_TRUE(draft.other);
}

TEST(ApiShapes, CardKeys) {
  Card card;
  card.id = "c";
  card.from = "s";
  card.title = "T";
  // Compared as written text, so the order of the keys counts too. The empty flair list is
  // written, while images and answer are left out until the card has them.
  EXPECT_EQ(util::writeJson(cardJson(card)),
            R"({"card":"c","session":"s","kind":"note","state":"open","title":"T","flair":[]})");
  // An answer with an option and no text writes the text as null instead of dropping the key.
  card.answer = CardAnswer{"Yes", std::nullopt, "2025-01-01T00:00:00+00:00"};
  card.images = {CardImage{"images/a.png", "cap", {}}};
  card.flair = {Flair{"x", "#ABCDEF", {}}};
  EXPECT_EQ(
      util::writeJson(cardJson(card)),
      R"({"card":"c","session":"s","kind":"note","state":"open","title":"T","flair":[{"text":"x","color":"#ABCDEF"}],)"
      R"("images":[{"file":"images/a.png","caption":"cap"}],"answer":{"option":"Yes","text":null,"at":"2025-01-01T00:00:00+00:00"}})");
}

TEST(ApiShapes, QueuedWorkWithAndWithoutForecast) {
  WorkItem item;
  item.id = "w";
  item.session = "s";
  item.state = WorkState::queued;
  item.title = "Q";
  // The flag in NotScheduled decides whether the missing forecast is explained: false gives no
  // start note, true gives "not scheduled".
  json::object bare = workJson(ScheduledWork{item, NotScheduled{false}, std::nullopt, std::nullopt});
  EXPECT_FALSE(bare.contains("predicted_start_at"));
  EXPECT_FALSE(bare.contains("start_note"));
  json::object overdue = workJson(ScheduledWork{item, NotScheduled{true}, std::nullopt, std::nullopt});
  EXPECT_EQ(overdue.at("start_note"), "not scheduled");
  DateTime at = *tryParseTime("2025-03-07T14:05:09+01:00");
  json::object predicted = workJson(ScheduledWork{item, StartsAt{at, true}, std::nullopt, 90});
  EXPECT_EQ(predicted.at("predicted_start_at"), "2025-03-07T14:05:09+01:00");
  EXPECT_EQ(predicted.at("predicted_start_from_history"), true);
  EXPECT_EQ(predicted.at("history_duration_seconds"), 90);
  // Compared as text to pin the decimal form: work without progress is written as 0.0, not as 0.
  EXPECT_EQ(util::writeJson(predicted.at("progress")), "0.0");
}

TEST(ApiShapes, NoticesKeepWhatIsThere) {
  // The answer already carries a marrowgate object. The live check and the answers must be added
  // beside its keys, not put in its place.
  json::object answer = objectOf(R"({"card":"c","marrowgate":{"updating":true,"back_by":"b","message":"m"}})");
  Card told;
  told.id = "c";
  told.title = "T";
  told.status = CardStatus::dismissed;
  LiveCheckNotice notice{"s", LiveCheck{"k", "a", "z", {"w"}, {}}, {{"w", "work", "Build"}}};
  json::object both = withAnswers(withLiveCheck(answer, notice), {told});
  const json::object& marrowgate = both.at("marrowgate").as_object();
  EXPECT_EQ(marrowgate.at("updating"), true);
  EXPECT_EQ(marrowgate.at("back_by"), "b");
  EXPECT_EQ(marrowgate.at("live_check").at("check"), "k");
  EXPECT_EQ(util::writeJson(marrowgate.at("answers")), R"([{"card":"c","title":"T","state":"dismissed"}])");
  // With nothing to tell, the answer comes back unchanged.
  EXPECT_EQ(withAnswers(answer, {}), answer);
  EXPECT_EQ(withLiveCheck(answer, std::nullopt), answer);
  EXPECT_EQ(util::writeJson(failureJson(Failure::notFound("No card x on the board."))),
            R"({"error":{"kind":"notFound","message":"No card x on the board."}})");
}

TEST(EndpointCalls, RegisterQueueAndUpdateAgainstAStore) {
  testing::TempFolder folder;
  MarrowgateService service(BoardFile(folder / "board.json"), Log(folder / "marrowgate.log"));
  EndpointCalls calls(service);
  // The parsed object lives until the reader returns, so what a reader hands back must hold its
  // own values and not point into the JSON.
  auto read = [](auto reader, std::string_view json) {
    auto object = objectOf(json);
    return reader(Arguments(object));
  };
  auto registration = read(readRegistration, R"({"project":"Docs","name":"Main","slots":2.0})");
  ASSERT_TRUE(registration.ok()) << registration.failure().message;
  auto session = runLoop(calls.registerSession(std::move(registration).value()));
  ASSERT_TRUE(session.ok()) << session.failure().message;
  // The session id is made from project and name in lower case.
  EXPECT_EQ(session->at("session"), "docs/main");
  EXPECT_EQ(read(readRegistration, R"({"project":"Docs","name":"Main","slots":2.5})").failure().message,
            "\"slots\" is a whole number.");

  auto draft = read(readQueuedWork, R"({"session":"docs/main","title":"Q","duration_seconds":60})");
  ASSERT_TRUE(draft.ok()) << draft.failure().message;
  auto queued = runLoop(calls.queueWork(std::move(draft).value()));
  ASSERT_TRUE(queued.ok()) << queued.failure().message;
  EXPECT_EQ(queued->at("state"), "queued");
  EXPECT_TRUE(queued->contains("predicted_start_at"));  // a slot is free now
  // The id is copied out because later calls name the work by it.
  std::string id(queued->at("work").as_string());
  EXPECT_EQ(read(readWorkChanges, R"({"waits_on_user":"yes"})").failure().message,
            "\"waits_on_user\" is true or false.");
  auto updated = runLoop(calls.updateWork(id, read(readWorkChanges, R"({"waits_on_user":true})").value()));
  EXPECT_EQ(updated->at("start_note"), "waits on you");
  auto finished = runLoop(calls.finishWork(id, read(readWorkEnding, R"({"failed":true})").value()));
  EXPECT_EQ(finished->at("state"), "failed");
  // An empty session in the call does not count as one: the session is then taken from the result.
  EXPECT_EQ(sessionOfCall(objectOf(R"({"session":""})"), *finished), "docs/main");
}

}  // namespace
}  // namespace marrowgate
