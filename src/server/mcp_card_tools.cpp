// The tools of cards: adding one, listing, looking at and waiting on them, removing one.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "platform/texts.h"
#include "server/mcp_schemas.h"
#include "server/mcp_tool_set.h"

namespace marrowgate {

namespace json = boost::json;
using namespace mcp_schemas;

namespace {

// The removed card, with its id under "removed".
EndpointCalls::Answer removed(EndpointCalls& calls, std::string card) {
  // The card's id is a by-value parameter, so it stays in this coroutine's frame across the wait
  // and is still there to be put in the result. calls is only referred to and has to outlive the
  // awaitable.
  auto removing = calls.removeCard(card);
  auto done = co_await std::move(removing);
  // A failure skips this and goes back unchanged.
  if (done) done.value()["removed"] = card;
  co_return done;
}

}  // namespace

// Describes the tool and supplies its reader. The reader only turns the arguments into a posting
// or a failure; the card is added later, when the endpoint runs the Call it returned. The shell's
// name goes into both the description and the text of "command", so the two agree on each
// platform.
McpTool addCardTool() {
  const std::string shell(platform::texts::kShellName);
  return {
      "add_card",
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
              {"kind",
               json::object{{"type", "string"}, {"enum", json::array{"question", "launch", "note", "update", "info"}}}},
              {"title", text("One line: the question itself.")},
              {"words", cardWords()},
              {"flair", flair()},
              {"options", texts("A question's options.")},
              {"other", boolean("A question also takes typed words.")},
              {"command", text(fmt::format("A launch's {} command.", shell))},
              {"cwd", text("A launch's working folder.")},
              {"images", images()}},
             {"session", "kind", "title"}),
      [](const Arguments& args) -> Result<McpTool::Call> {
        auto posting = readCardPosting(args);
        if (!posting) return posting.failure();
        // Copied before the posting is moved into the lambda below; read afterwards, the draft
        // would already be moved from.
        std::string session = posting->draft.sessionId;
        // The lambda owns the posting and gives it away when it runs, which is why it is mutable
        // and why a Call is good for one run.
        return McpTool::Call{
            [p = std::move(posting).value()](EndpointCalls& calls) mutable { return calls.addCard(std::move(p)); },
            std::move(session)};
      }};
}

// The session is optional in the schema. What namedSession reads is used twice: as the filter of
// the list, and as the session the endpoint takes the call to come from. The list is at hand
// without waiting, so readyAnswer wraps it to fit the awaitable a run has to return.
McpTool listCardsTool() {
  return {"list_cards", "Lists the cards on the board, or only one session's.", schema({{"session", session()}}, {}),
          [](const Arguments& args) -> Result<McpTool::Call> {
            auto session = namedSession(args);
            if (!session) return session.failure();
            return McpTool::Call{
                [session = *session](EndpointCalls& calls) { return readyAnswer(calls.listCards(session)); }, *session};
          }};
}

// Here "session" does not select anything: getCard is given the card alone. The session travels
// beside it in the Call, where the endpoint's finishToolCall prefers it to a session named in the
// result, so the caller is not mistaken for the owner of the card.
McpTool getCardTool() {
  return {"get_card",
          "Returns a card as it stands now, without waiting: \"open\" until the user acts, then \"answered\" (with the "
          "answer), \"started\", \"finished\" or \"dismissed\". Looking at another session's card, pass your own "
          "\"session\", so its answer still reaches its owner.",
          schema({{"card", text()}, {"session", session()}}, {"card"}),
          [](const Arguments& args) -> Result<McpTool::Call> {
            // The card is read first, so a call with both arguments wrong is told about the card.
            auto card = args.string("card");
            if (!card) return card.failure();
            auto session = namedSession(args);
            if (!session) return session.failure();
            return McpTool::Call{[card = *card](EndpointCalls& calls) { return readyAnswer(calls.getCard(card)); },
                                 *session};
          }};
}

// The limits are applied in two places. This reader settles the default, refuses anything below 1
// and cuts long waits to kLongestWait; the endpoint's runToolCall then gives EndpointCalls a
// shorter bound for a call that runs without progress notifications.
McpTool waitForCardTool() {
  return {"wait_for_card",
          "Waits until the user acts on a card, then returns it as get_card does. Returns it still \"open\" when the "
          "timeout passes first; call again to keep waiting. When Marrowgate is about to update itself, it returns at "
          "once with a \"marrowgate\" field holding \"back_by\": call again after that time. Waiting on another "
          "session's card, pass your own \"session\", so its answer still reaches its owner. A call that carries a "
          "progress token (Claude Code's do) is kept alive with a progress notification every 15 s for the whole "
          "timeout; without one it holds at most 50 s, within the minute clients allow a call, and returns the card "
          "still open.",
          schema({{"card", text()}, {"session", session()}, {"timeout_seconds", integer(1, 1800, "300 by default.")}},
                 {"card"}),
          [](const Arguments& args) -> Result<McpTool::Call> {
            auto timeout = args.optionalInt("timeout_seconds");
            if (!timeout) return timeout.failure();
            // A missing timeout becomes 300, while 0 or a negative one is refused on the next line
            // instead of being raised to 1.
            std::int64_t seconds = timeout->value_or(300);
            if (seconds < 1) return Failure::invalid("\"timeout_seconds\" is 1 or more.");
            auto card = args.string("card");
            if (!card) return card.failure();
            auto session = namedSession(args);
            if (!session) return session.failure();
            // A timeout that is too long is shortened without an error. The smaller value is
            // picked as a 64-bit count before it becomes a duration, so even 1000000000000 ends as
            // kLongestWait.
            auto capped =
                std::chrono::seconds(std::min<std::int64_t>(seconds, MarrowgateService::kLongestWait.count()));
            return McpTool::Call{
                [card = *card, capped](EndpointCalls& calls) { return calls.waitForCard(card, capped); }, *session};
          }};
}

// Takes no session, so its Call carries none; if finishToolCall needs one for this tool, it can
// only use the "session" of the result.
McpTool removeCardTool() {
  return {"remove_card",
          "Removes a card this session added, once it is done with it. An \"info\" card leaves only this way.",
          schema({{"card", text()}}, {"card"}), [](const Arguments& args) -> Result<McpTool::Call> {
            auto card = args.string("card");
            if (!card) return card.failure();
            // removed is a coroutine and takes the id by value, so it works on its own copy and
            // not on the lambda's.
            return McpTool::Call{[card = *card](EndpointCalls& calls) { return removed(calls, card); }};
          }};
}

}  // namespace marrowgate
