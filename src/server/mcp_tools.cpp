/*
 * Builds the table of tools offered to agents: a name, a description for the agent to read, a JSON
 * schema of the arguments and a function that runs the tool. Small helpers make the schemas, so a
 * property shared by several tools reads the same in them. Apart from get_guide, the functions
 * hand the work to EndpointCalls, some passing the arguments whole, others first reading what they
 * need and returning a failed read as the reply. mcpTools builds the table on first use and keeps
 * it until the program ends, which the functions and the pointers into the table depend on.
 */
#include "server/mcp_tools.h"

#include <chrono>

#include <fmt/format.h>

#include "platform/texts.h"
#include "server/guide.h"
#include "service/arguments.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

using Reply = Result<json::object>;

// Property schemas.

json::object text(std::string_view description = {}) {
  // An empty description is left out, so text() gives just {"type": "string"}, for a property that
  // the tool's own description already explains. The JSON object keeps its own copy of the words,
  // so a temporary string may be passed.
  json::object schema{{"type", "string"}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// A bound that is not given is left out, which leaves that side open: integer(0, std::nullopt,
// ...) describes 0 and up. The schema tells clients what to send; this helper does not check a
// value that arrives.
json::object integer(std::optional<int> minimum, std::optional<int> maximum, std::string_view description) {
  json::object schema{{"type", "integer"}};
  if (minimum) schema["minimum"] = *minimum;
  if (maximum) schema["maximum"] = *maximum;
  schema["description"] = description;
  return schema;
}

json::object boolean(std::string_view description) { return {{"type", "boolean"}, {"description", description}}; }

// The limit on the count is optional too: after gives 8, while a question's options have their two
// to four stated just in the tool's description.
json::object texts(std::string_view description, std::optional<int> maxItems = std::nullopt) {
  json::object schema{{"type", "array"}, {"items", json::object{{"type", "string"}}}};
  if (maxItems) schema["maxItems"] = *maxItems;
  schema["description"] = description;
  return schema;
}

json::object session() { return text("The session id that register returned."); }

// A tag comes in two forms and anyOf admits both: the plain string "Opus", or an object with its
// text and perhaps a color. The object form refuses other keys, so a client that checks schemas
// will catch a misspelled one. The limit of 24 characters stands in the words alone, with no
// maxLength behind it, while the limit of 4 tags is in both.
json::object flair() {
  json::object tag{
      {"type", "object"},
      {"properties",
       json::object{{"text", json::object{{"type", "string"}}},
                    {"color", json::object{{"type", "string"},
                                           {"pattern", "^#[0-9A-Fa-f]{6}$"},
                                           {"description", "The color of the chip, #RRGGBB, such as #7B3FA0."}}}}},
      {"required", json::array{"text"}},
      {"additionalProperties", false}};
  return {{"type", "array"},
          {"items", json::object{{"anyOf", json::array{json::object{{"type", "string"}}, std::move(tag)}}}},
          {"maxItems", 4},
          {"description",
           "Up to 4 short tags shown beside the title, such as the model doing the work; each at most 24 characters. "
           "Queued work is already labeled \"On deck\". A tag is its text, or {\"text\": \"Opus\", \"color\": "
           "\"#7B3FA0\"} to pick its color; without a color, the window picks a steady one from the text."}};
}

// Begins with a space because cardWords and workWords append it straight after a full sentence.
constexpr std::string_view kFormattingSubset =
    " Newlines show; a small formatting subset works: **bold**, *italic*, `code`, and lines starting \"- \" (bullets) "
    "or \"> \" (muted). Nothing else is formatted: links and HTML show as text.";

json::object cardWords() { return text(std::string("A few lines for the user.") + std::string(kFormattingSubset)); }
json::object workWords() { return text(std::string("A few lines under the title.") + std::string(kFormattingSubset)); }

// A path is required and a caption is not. The count of 8 is part of the schema, but the file
// types, the 20 MB and the 300 characters are told in words, so a client's schema check does not
// cover them. The example path comes from the platform's texts, so that it looks familiar on the
// machine at hand.
json::object images() {
  json::object image{
      {"type", "object"},
      {"properties",
       json::object{{"path", text(fmt::format("The absolute path of a PNG or JPEG file on this machine, such as {}. No "
                                              "network paths.",
                                              platform::texts::kExampleImagePath))},
                    {"caption", text("One line saying what the image shows; at most 300 characters.")}}},
      {"required", json::array{"path"}},
      {"additionalProperties", false}};
  return {
      {"type", "array"},
      {"items", std::move(image)},
      {"maxItems", 8},
      {"description", "Up to 8 images shown under the words, in order, each at most 20 MB. Not on an update card."}};
}

json::object etaSeconds() { return integer(0, std::nullopt, "The estimated seconds left."); }
// The two ends of a range are separate properties, and it is the words that say they belong
// together; the schema does not. Both start at 1, where a single estimate may be 0. For example,
// 7200 and 14400 seconds make the "2 to 4 h" of the description.
json::object etaLowSeconds() {
  return integer(1, std::nullopt,
                 "The low end of a range, with eta_high_seconds, in place of a single estimate: the seconds left for "
                 "running work, the seconds it takes for queued work. Shown as \"2 to 4 h\".");
}
json::object etaHighSeconds() {
  return integer(1, std::nullopt,
                 "The high end of a range, with eta_low_seconds. What follows this work plans on the high end, and the "
                 "work is past its estimate only beyond it.");
}
// The kind ties work to its history: start_work and queue_work take it with new work, and
// estimate_work looks up past runs by it. The three share this schema, so that a kind accepted by
// one fits the others.
json::object kind() {
  json::object schema{{"type", "string"}, {"maxLength", 40}};
  schema["description"] =
      "What kind of work this is, in a few words, such as \"build\"; the same words across projects. With no estimate "
      "of its own, the work takes one from past runs of the kind, labeled as from history, and finishing it adds to "
      "them. Estimates of its own always win.";
  return schema;
}
// Counted from now, and so different from the duration below. With 1200 here and 2700 there, the
// work "starts in about 20 min, about 45 min long", as the description of queue_work has it.
json::object startEtaSeconds() {
  return integer(0, std::nullopt, "Queued work: the estimated seconds until it starts.");
}
json::object durationSeconds() {
  return integer(0, std::nullopt, "Queued work: the estimated seconds it takes once begun.");
}
// An example of the derived start: with two items predicted to finish in 10 and 25 minutes and a
// not_before 20 minutes away, the work starts in 25 minutes. If the slower item slips by 5
// minutes, the start moves to 30.
json::object after() {
  return texts(
      "Queued work: the ids of the work items, from any session, that this work waits on. Its start is then derived "
      "live from them: the latest of their predicted finishes, now and not_before; start_eta_seconds is ignored.",
      8);
}
constexpr std::string_view kClears = " An empty string clears it.";
// The flag adds the sentence on clearing. update_work passes true; queue_work does not, as new
// work has no earlier value to clear.
json::object notBefore(bool clearing = false) {
  std::string description =
      "Queued work: an ISO 8601 time with its offset, such as \"2026-10-15T18:30:00-04:00\", before which it does "
      "not start.";
  if (clearing) description += kClears;
  return text(description);
}
// This block has to be lifted by the agent, with false. The one that after_card sets ends by
// itself once the user acts on the card.
json::object waitsOnUser() {
  return boolean(
      "Queued work: it is blocked on the user, so it has no predicted start and the window says \"waits on you\". "
      "Add a question card too, and pass false once the block lifts.");
}
// Takes the same flag as notBefore, and for the same reason: an empty string has a meaning just
// where there is a value to clear.
json::object afterCard(bool clearing = false) {
  std::string description =
      "Queued work: the id of a card it waits on. While the card is open, the work has no predicted start and the "
      "window says \"waits on you\"; once the card is acted on, the work follows its other estimates.";
  if (clearing) description += kClears;
  return text(description);
}

// Wraps the properties into the schema of a whole arguments object. Since additionalProperties is
// false, an argument that a call learns to read must be listed here too, or clients that check
// schemas will refuse to send it. An empty list of required names gives an empty array, as for
// list_cards, which can be called with no arguments.
json::object schema(json::object properties, std::initializer_list<std::string_view> required) {
  json::array names;
  for (auto name : required) names.emplace_back(name);
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(names)},
          {"additionalProperties", false}};
}

// Argument readers the calls share.

Result<std::optional<std::string>> optionalSession(const json::object& arguments) {
  // The result has two layers: a failure when the argument cannot be used, and within a success an
  // empty optional when it was left out. list_cards and list_work take the latter as the whole
  // board.
  return Arguments(arguments).optionalString("session");
}

Result<std::string> stringArgument(const json::object& arguments, std::string_view key) {
  return Arguments(arguments).string(key);
}

// The order here is the order in which tools/list gives the tools. The functions get calls and
// arguments by reference, and their work may go on after they return, so both must live until the
// returned awaitable is done; callTool awaits it while it holds them.
std::vector<McpTool> buildTools() {
  std::vector<McpTool> tools;
  // Goes into the texts while the table is being built; the functions do not hold on to it.
  const std::string shell(platform::texts::kShellName);

  // The arguments cannot name the lane, since its id is what the call gives back. Lane::returned
  // therefore makes callTool look for the session in the result as well, and tie that lane to the
  // caller. The function is no coroutine itself: it returns the awaitable of callRegister as it
  // is.
  tools.push_back(
      {"register",
       "Registers this session, giving it a lane in the user's window. Call once at the start and pass the returned "
       "\"session\" id to the other tools. Registering the same project and name again returns the same lane.",
       schema({{"project", text("The project, such as a repository name.")},
               {"name", text("This session's short name, such as \"build\".")},
               {"checkout", text("The project's main folder; a launch with no folder starts there.")},
               {"color", text("The project chip's color, \"#RRGGBB\".")},
               {"slots", integer(0, 64,
                                 "How many pieces of work this session runs at once. With slots, queued work with no "
                                 "\"after\" starts when the next slot frees up, in the order it was queued. 0 clears "
                                 "it; leave it out to keep what it is.")}},
              {"project", "name"}),
       [](EndpointCalls& calls, const json::object& arguments) { return calls.callRegister(arguments); }, true,
       McpTool::Lane::returned});

  // One tool makes five kinds of card, and the schema requires just what they share: session, kind
  // and title. What belongs to one kind, such as options for a question or a command for a launch,
  // is optional here, so a call that fits the schema can still lack what its kind needs. The
  // arguments go on whole to callAddCard.
  tools.push_back(
      {"add_card",
       fmt::format(
           "Puts a card in this session's lane. \"question\": two to four options, each \"Label: what it means\", and "
           "other=true to also take typed words. \"launch\": a {} command the user starts with one click. \"note\": "
           "something to read. \"update\": a newer build of Marrowgate. \"info\": something to keep in view while it "
           "holds, such as what this session waits for; it has no buttons, never needs the user, and stays until this "
           "session removes it with remove_card. \"images\" shows evidence for a decision under the words, such as a "
           "crop of a source beside your own result: local PNG or JPEG files, which Marrowgate copies and shows as "
           "thumbnails the user can open large; nothing is uploaded. Returns the card. Never end your turn with an "
           "open card unless orrin_wake is your Stop hook; otherwise hold wait_for_card.",
           shell),
       schema({{"session", session()},
               {"kind", json::object{{"type", "string"},
                                     {"enum", json::array{"question", "launch", "note", "update", "info"}}}},
               {"title", text("One line: the question itself.")},
               {"words", cardWords()},
               {"flair", flair()},
               {"options", texts("A question's options.")},
               {"other", boolean("A question also takes typed words.")},
               {"command", text(fmt::format("A launch's {} command.", shell))},
               {"cwd", text("A launch's working folder.")},
               {"images", images()}},
              {"session", "kind", "title"}),
       [](EndpointCalls& calls, const json::object& arguments) { return calls.callAddCard(arguments); }});

  tools.push_back({"list_cards", "Lists the cards on the board, or only one session's.",
                   schema({{"session", session()}}, {}), [](EndpointCalls& calls, const json::object& arguments) {
                     // The answer is at hand without waiting, so this is a plain function, and
                     // readyAnswer puts the failure or the list into the awaitable that the
                     // table's function type asks for.
                     auto session = optionalSession(arguments);
                     if (!session) return readyAnswer(session.failure());
                     return readyAnswer(calls.listCards(session.value()));
                   }});

  tools.push_back(
      {"get_card",
       "Returns a card as it stands now, without waiting: \"open\" until the user acts, then \"answered\" (with the "
       "answer), \"started\", \"finished\" or \"dismissed\". Looking at another session's card, pass your own "
       "\"session\", so its answer still reaches its owner.",
       schema({{"card", text()}, {"session", session()}}, {"card"}),
       [](EndpointCalls& calls, const json::object& arguments) {
         // The "session" of the schema is not read here. callTool hands the arguments to
         // sessionOfCall, which is how an agent that looks at another lane's card is still known
         // by its own lane.
         auto card = stringArgument(arguments, "card");
         if (!card) return readyAnswer(card.failure());
         return readyAnswer(calls.getCard(card.value()));
       }});

  tools.push_back(
      {"wait_for_card",
       "Waits until the user acts on a card, then returns it as get_card does. Returns it still \"open\" when the "
       "timeout passes first; call again to keep waiting. When Marrowgate is about to update itself, it returns at "
       "once with a \"marrowgate\" field holding \"back_by\": call again after that time. Waiting on another "
       "session's card, pass your own \"session\", so its answer still reaches its owner. A call that carries a "
       "progress token (Claude Code's do) is kept alive with a progress notification every 15 s for the whole "
       "timeout; without one it holds at most 50 s, within the minute clients allow a call, and returns the card "
       "still open.",
       schema({{"card", text()}, {"session", session()}, {"timeout_seconds", integer(1, 1800, "300 by default.")}},
              {"card"}),
       [](EndpointCalls& calls, const json::object& arguments) -> asio::awaitable<Reply> {
         Arguments args(arguments);
         auto timeout = args.optionalInt("timeout_seconds");
         if (!timeout) co_return timeout.failure();
         // Left out, the timeout is 300 s. A value below 1 is refused, and that before the card is
         // read, so a call with both wrong hears of the timeout first.
         std::int64_t seconds = timeout->value_or(300);
         if (seconds < 1) co_return Failure::invalid("\"timeout_seconds\" is 1 or more.");
         auto card = args.string("card");
         if (!card) co_return card.failure();
         // A longer wait than the service allows is shortened without an error, and the agent can
         // call again. The type is spelled out because std::min needs both sides alike, and
         // count() may give another integer type.
         auto capped = std::min<std::int64_t>(seconds, MarrowgateService::kLongestWait.count());
         // A second limit can apply: for a caller without progress, callTool has given calls its
         // 50 s, so a wait of 300 s can come back after 50 with the card still open.
         co_return co_await calls.waitForCard(card.value(), std::chrono::seconds(capped));
       }});

  tools.push_back({"remove_card",
                   "Removes a card this session added, once it is done with it. An \"info\" card leaves only this way.",
                   schema({{"card", text()}}, {"card"}),
                   [](EndpointCalls& calls, const json::object& arguments) -> asio::awaitable<Reply> {
                     auto card = stringArgument(arguments, "card");
                     if (!card) co_return card.failure();
                     auto removed = co_await calls.removeCard(card.value());
                     // The id is added to the reply on success alone; a failure goes back
                     // unchanged.
                     if (removed) removed.value()["removed"] = card.value();
                     co_return removed;
                   }});

  // Work enters the board here as running, or through queue_work as queued. The tools below that
  // change it name it by "work", its id, and take no session. The estimate can be a single number,
  // a range, or left to the history of its kind.
  tools.push_back(
      {"start_work",
       "Shows work in flight in this session's lane: a progress bar with a title, a one-sentence subtask and an "
       "estimate of the time left, and optionally words under the title and flair tags. Returns the work item.",
       schema({{"session", session()},
               {"title", text()},
               {"subtask", text("What is happening now, in one short sentence.")},
               {"words", workWords()},
               {"flair", flair()},
               {"eta_seconds", etaSeconds()},
               {"eta_low_seconds", etaLowSeconds()},
               {"eta_high_seconds", etaHighSeconds()},
               {"kind", kind()}},
              {"session", "title"}),
       [](EndpointCalls& calls, const json::object& arguments) { return calls.callStartWork(arguments); }});

  // What is left out stays as it is, so clearing needs a value of its own: an empty list for flair
  // and after, an empty string for not_before and after_card, false for waits_on_user. This is why
  // notBefore and afterCard are called with true here. The kind is not among the properties, as it
  // is given when the work is created.
  tools.push_back(
      {"update_work",
       "Moves running or queued work on: progress from 0 to 1, a new subtask line, a new title or words, and its "
       "estimates: eta_seconds for running work, start_eta_seconds and duration_seconds for queued work. \"flair\" "
       "replaces the tags; an empty list clears them. For queued work, \"after\" replaces the work it waits on (an "
       "empty list clears it), \"not_before\" replaces its earliest start (an empty string clears it), "
       "\"waits_on_user\" sets or clears the block on the user, and \"after_card\" replaces the card it waits on (an "
       "empty string clears it). Leave out what stays. Returns the work item.",
       schema({{"work", text()},
               {"progress", json::object{{"type", "number"}, {"minimum", 0}, {"maximum", 1}}},
               {"subtask", text()},
               {"eta_seconds", etaSeconds()},
               {"title", text()},
               {"words", workWords()},
               {"flair", flair()},
               {"start_eta_seconds", startEtaSeconds()},
               {"duration_seconds", durationSeconds()},
               {"after", after()},
               {"not_before", notBefore(true)},
               {"eta_low_seconds", etaLowSeconds()},
               {"eta_high_seconds", etaHighSeconds()},
               {"waits_on_user", waitsOnUser()},
               {"after_card", afterCard(true)}},
              {"work"}),
       [](EndpointCalls& calls, const json::object& arguments) -> asio::awaitable<Reply> {
         // The id is read out first, and the arguments still go along whole, because they alone
         // show which keys were left out and which were sent empty.
         auto work = stringArgument(arguments, "work");
         if (!work) co_return work.failure();
         co_return co_await calls.callUpdateWork(work.value(), arguments);
       }});

  // A start can be told in three ways: as a plain estimate with start_eta_seconds, as one derived
  // from after and not_before, or as unknown, with waits_on_user or after_card. There is no
  // eta_seconds, since queued work has no time running down yet; its duration_seconds takes that
  // part, and begin_work turns it into the time left.
  tools.push_back(
      {"queue_work",
       "Puts work on deck in this session's lane: work that has not started, shown below running work with when it "
       "starts and how long it takes (\"starts in about 20 min, about 45 min long\"). Queued work never makes the "
       "lane working. When it waits on other work, give \"after\" with their ids, and \"not_before\" for a time it "
       "must not start before: its start is then derived live from them and moves as they do, and the work item's "
       "\"predicted_start_at\" says when. When it is blocked on the user, give \"waits_on_user\" or \"after_card\": "
       "it then has no \"predicted_start_at\", and its \"start_note\" says why. Edit it with update_work, start it "
       "with begin_work, or end it with finish_work. Returns the work item, in state \"queued\".",
       schema({{"session", session()},
               {"title", text()},
               {"subtask", text()},
               {"words", workWords()},
               {"flair", flair()},
               {"start_eta_seconds", startEtaSeconds()},
               {"duration_seconds", durationSeconds()},
               {"after", after()},
               {"not_before", notBefore()},
               {"waits_on_user", waitsOnUser()},
               {"after_card", afterCard()},
               {"eta_low_seconds", etaLowSeconds()},
               {"eta_high_seconds", etaHighSeconds()},
               {"kind", kind()}},
              {"session", "title"}),
       [](EndpointCalls& calls, const json::object& arguments) { return calls.callQueueWork(arguments); }});

  // The calls on one work item: "work" read first, then the rest.
  auto onWork = [](auto run) {
    // The coroutine reads run through the closure, not from its own frame, so the closure has to
    // outlive the awaitable it returns. It does, as it is stored in the table that mcpTools keeps.
    // Calling a short-lived copy of the tool and dropping it while the call waits would leave run
    // dangling.
    return [run](EndpointCalls& calls, const json::object& arguments) -> asio::awaitable<Reply> {
      auto work = stringArgument(arguments, "work");
      // Without a usable id the call ends here, so the functions given to onWork can count on
      // having one.
      if (!work) co_return work.failure();
      co_return co_await run(calls, work.value(), arguments);
    };
  };

  // With no eta_seconds the planned duration becomes the time left: work queued with a duration of
  // 2700 s begins with 45 minutes to go. A value given here takes the place of that plan.
  tools.push_back({"begin_work",
                   "Starts queued work: it runs from now, with eta_seconds left, or by default its duration_seconds. "
                   "Returns the work item, in state \"running\".",
                   schema({{"work", text()}, {"eta_seconds", etaSeconds()}, {"subtask", text()}}, {"work"}),
                   onWork([](EndpointCalls& calls, std::string work, const json::object& arguments) {
                     return calls.callBeginWork(std::move(work), arguments);
                   })});

  // The reverse of begin_work, and the two may alternate: work requeued with 1200 s left waits
  // with a duration of 1200 s and resumes with the same. Neither after nor not_before is in the
  // schema, so a wait on other work is set with update_work once this call has returned.
  tools.push_back(
      {"requeue_work",
       "Puts running work back on deck, as when all it needs is waiting on a lock. It keeps its start and kind, its "
       "time left becomes its duration, and its time on deck does not count as running. Say what it waits on in "
       "subtask, or with after or not_before through update_work. begin_work resumes it. Returns the work item, in "
       "state \"queued\".",
       schema({{"work", text()}, {"subtask", text()}}, {"work"}),
       onWork([](EndpointCalls& calls, std::string work, const json::object& arguments) {
         return calls.callRequeueWork(std::move(work), arguments);
       })});

  // Both endings go through one tool. The flag matters beyond the display: by the description of
  // estimate_work, a failed run is not recorded, so it does not shift the median of its kind.
  tools.push_back({"finish_work", "Ends work, running or queued: done, with its bar full, or failed=true.",
                   schema({{"work", text()},
                           {"failed", json::object{{"type", "boolean"}}},
                           {"words", text("One line on how it ended; it replaces the words.")}},
                          {"work"}),
                   onWork([](EndpointCalls& calls, std::string work, const json::object& arguments) {
                     return calls.callFinishWork(std::move(work), arguments);
                   })});

  tools.push_back(
      {"list_work",
       "Lists the work on the board, or only one session's: running, queued and ended. Queued work carries "
       "\"predicted_start_at\" when an honest time is known, and \"start_note\" when it is not (\"waits on you\", "
       "\"after TITLE\", \"not scheduled\"). Use it to read the schedule before chaining new work.",
       schema({{"session", session()}}, {}), [](EndpointCalls& calls, const json::object& arguments) {
         auto session = optionalSession(arguments);
         // A session that cannot be read fails the call. Were it ignored, the agent would get the
         // whole board and could take the work of others for its own.
         if (!session) return readyAnswer(session.failure());
         return readyAnswer(calls.listWork(session.value()));
       }});

  tools.push_back(
      {"estimate_work",
       "Says what past runs of a kind of work took, across every project: \"samples\", how many are recorded, and "
       "\"median_seconds\", without one when there are none. Use it to pick an honest estimate. Finishing work given "
       "a \"kind\", not failed, records its real running time.",
       schema({{"kind", kind()}}, {"kind"}), [](EndpointCalls& calls, const json::object& arguments) {
         // No session is asked for, as the history spans projects. Runs of 60, 100 and 400 s would
         // give 3 samples and a median of 100 s, so one slow run hardly moves the estimate. The
         // local name hides the schema helper kind() within this function.
         auto kind = stringArgument(arguments, "kind");
         if (!kind) return readyAnswer(kind.failure());
         return readyAnswer(calls.estimateWork(kind.value()));
       }});

  tools.push_back(
      {"list_screenshots",
       "Lists the screenshots the user sent to this session from the Marrowgate window (Ctrl+Shift+F12 captures the "
       "focused app). Each has an absolute \"path\" to a PNG file to read, the captured window's title, the user's "
       "note, and \"delivered\" once received. Use undelivered_only=true to see what is new, then "
       "mark_screenshot_delivered for each one read.",
       schema({{"session", session()}, {"undelivered_only", boolean("Only screenshots not yet marked delivered.")}},
              {}),
       [](EndpointCalls& calls, const json::object& arguments) {
         // Both arguments are read before the list is made, and the first that fails ends the
         // call. Receipt is recorded by the next tool, in a step of its own, so a screenshot that
         // was listed but not yet read can still be found with undelivered_only.
         auto session = optionalSession(arguments);
         if (!session) return readyAnswer(session.failure());
         auto undelivered = Arguments(arguments).flag("undelivered_only");
         if (!undelivered) return readyAnswer(undelivered.failure());
         return readyAnswer(calls.listScreenshots(session.value(), undelivered.value()));
       }});

  tools.push_back({"mark_screenshot_delivered",
                   "Records that this session received a screenshot, so it is not reported again. Returns the "
                   "screenshot.",
                   schema({{"screenshot", text()}}, {"screenshot"}),
                   [](EndpointCalls& calls, const json::object& arguments) -> asio::awaitable<Reply> {
                     // Meant to be called after the file has been read: a session that stops
                     // between listing and reading then leaves the screenshot undelivered, and it
                     // is reported again.
                     auto shot = stringArgument(arguments, "screenshot");
                     if (!shot) co_return shot.failure();
                     co_return co_await calls.markScreenshotDelivered(shot.value());
                   }});

  tools.push_back(
      {"confirm_live",
       "Answers Marrowgate's liveness check: says this session's items are still live. When a call carries a "
       "\"marrowgate\" field with \"live_check\", list the ids still live in \"items\", or leave \"items\" out to "
       "confirm every item asked about; remove or finish the stale ones instead. Items left unconfirmed are shown to "
       "the user as possibly stale after a grace period. Returns the ids confirmed.",
       schema({{"session", session()},
               {"items", texts("The ids of the cards and work items still live; all of those asked about when left "
                               "out.")}},
              {"session"}),
       [](EndpointCalls& calls, const json::object& arguments) -> asio::awaitable<Reply> {
         Arguments args(arguments);
         auto session = args.string("session");
         if (!session) co_return session.failure();
         // Left out, the items stand for everything that was asked about. The optional is
         // therefore passed on as it is: turning a missing list into an empty one would lose the
         // difference between confirming everything and naming nothing.
         auto items = args.optionalStrings("items");
         if (!items) co_return items.failure();
         co_return co_await calls.confirmLive(session.value(), std::move(items).value());
       }});

  // Lane::left makes callTool untie the lane from the agent on this connection, where the other
  // tools that name a lane tie it. The lane is the one in the arguments, so the session is
  // required.
  tools.push_back({"goodbye", "Says this session is ending: its lane folds away.",
                   schema({{"session", session()}}, {"session"}),
                   [](EndpointCalls& calls, const json::object& arguments) -> asio::awaitable<Reply> {
                     auto session = stringArgument(arguments, "session");
                     if (!session) co_return session.failure();
                     co_return co_await calls.goodbye(session.value());
                   },
                   true, McpTool::Lane::left});

  // The guide is the same text that resources/read and prompts/get send, so an agent can reach it
  // even if its client offers tools alone. The function uses neither parameter, hence no names for
  // them. The closing false sets tellsAnswers, so callTool looks up no session for the notices it
  // adds to the reply.
  tools.push_back(
      {"get_guide",
       "Returns the full guide to using Marrowgate well, as a Markdown skill file: when to add each kind of card, how "
       "to describe and pace work, flair, screenshots and the rules of the road. Read it once if you have no "
       "marrowgate skill yet. Needs no session.",
       schema({}, {}),
       [](EndpointCalls&, const json::object&) {
         return readyAnswer(json::object{{"guide", marrowgateGuide()}});
       },
       false});

  return tools;
}

}  // namespace

// C++ runs the initializer of a static local once, even if several threads arrive together. After
// that the vector is neither changed nor moved, so the pointers that findTool hands out, and the
// closures that running calls read from, stay valid for the rest of the program.
const std::vector<McpTool>& mcpTools() {
  static const std::vector<McpTool> tools = buildTools();
  return tools;
}

}  // namespace marrowgate
