// The tools of a session's lane as a whole: registering it, its screenshots, its liveness, its end, and the guide.
#include "server/guide.h"
#include "server/mcp_schemas.h"
#include "server/mcp_tool_set.h"

namespace marrowgate {

namespace json = boost::json;
using namespace mcp_schemas;

namespace {}  // namespace

// Pairs the schema with a reader that turns the arguments into a call to be run later. No session
// id exists beforehand, so the call carries none, and Lane::returned marks the lane as the one
// found in the answer. The minimum for slots is 0 and not 1 because 0 has a meaning of its own,
// clearing the count, which differs from leaving it out.
McpTool registerTool() {
  return {
      "register",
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
      [](const Arguments& args) -> Result<McpTool::Call> {
        auto registration = readRegistration(args);
        // A bad argument ends here, before a call is built, so nothing has been registered when
        // the failure is handed back.
        if (!registration) return registration.failure();
        // The lambda is mutable so that the registration can be moved out of its capture; in a
        // const lambda the move would fall back to a copy. It is therefore good for one run, as a
        // second would pass on a moved-from registration.
        return McpTool::Call{[r = std::move(registration).value()](EndpointCalls& calls) mutable {
          return calls.registerSession(std::move(r));
        }};
      },
      true,
      McpTool::Lane::returned};
}

// The session is optional here, unlike in confirm_live and goodbye, so the required list is empty.
McpTool listScreenshotsTool() {
  return {
      "list_screenshots",
      "Lists the screenshots the user sent to this session from the Marrowgate window (Ctrl+Shift+F12 captures the "
      "focused app). Each has an absolute \"path\" to a PNG file to read, the captured window's title, the user's "
      "note, and \"delivered\" once received. Use undelivered_only=true to see what is new, then "
      "mark_screenshot_delivered for each one read.",
      schema({{"session", session()}, {"undelivered_only", boolean("Only screenshots not yet marked delivered.")}}, {}),
      [](const Arguments& args) -> Result<McpTool::Call> {
        // Two layers come back: the Result tells whether the argument could be read, and the
        // optional inside it whether a session was named. A missing or empty session is a success
        // holding nullopt, not a failure.
        auto session = namedSession(args);
        if (!session) return session.failure();
        auto undelivered = args.flag("undelivered_only");
        if (!undelivered) return undelivered.failure();
        // Dereferencing takes off only the Result, so the optional itself travels on, both into
        // the call and beside it as the session it names. The values are captured instead of args,
        // which is only a reference lent to the reader.
        return McpTool::Call{[session = *session, only = *undelivered](EndpointCalls& calls) {
                               return readyAnswer(calls.listScreenshots(session, only));
                             },
                             *session};
      }};
}

// Takes a screenshot id and no session, so the call is built from its function alone and names no
// lane.
McpTool markScreenshotDeliveredTool() {
  return {"mark_screenshot_delivered",
          "Records that this session received a screenshot, so it is not reported again. Returns the "
          "screenshot.",
          schema({{"screenshot", text()}}, {"screenshot"}), [](const Arguments& args) -> Result<McpTool::Call> {
            auto shot = args.string("screenshot");
            if (!shot) return shot.failure();
            return McpTool::Call{[shot = *shot](EndpointCalls& calls) { return calls.markScreenshotDelivered(shot); }};
          }};
}

// Leaving "items" out and sending a list mean different things: the first confirms whatever was
// asked about, the second just the ids given. Only "session" is therefore required.
McpTool confirmLiveTool() {
  return {
      "confirm_live",
      "Answers Marrowgate's liveness check: says this session's items are still live. When a call carries a "
      "\"marrowgate\" field with \"live_check\", list the ids still live in \"items\", or leave \"items\" out to "
      "confirm every item asked about; remove or finish the stale ones instead. Items left unconfirmed are shown to "
      "the user as possibly stale after a grace period. Returns the ids confirmed.",
      schema({{"session", session()},
              {"items", texts("The ids of the cards and work items still live; all of those asked about when left "
                              "out.")}},
             {"session"}),
      [](const Arguments& args) -> Result<McpTool::Call> {
        auto session = args.string("session");
        if (!session) return session.failure();
        auto items = readLiveItems(args);
        if (!items) return items.failure();
        // The items are moved out of the capture when the call runs, hence mutable and a single
        // run. The session is copied instead, and given a second time after the lambda so that the
        // call's session is known without running it.
        return McpTool::Call{[session = *session, items = std::move(items).value()](EndpointCalls& calls) mutable {
                               return calls.confirmLive(session, std::move(items));
                             },
                             *session};
      }};
}

// Lane::left marks the lane as one this call gives up, the counterpart of Lane::returned in
// register.
McpTool goodbyeTool() {
  return {
      "goodbye",
      "Says this session is ending: its lane folds away.",
      schema({{"session", session()}}, {"session"}),
      [](const Arguments& args) -> Result<McpTool::Call> {
        auto session = args.string("session");
        if (!session) return session.failure();
        // The id goes in twice: inside the lambda to end the session, and beside it to name the
        // lane that is being left.
        return McpTool::Call{[session = *session](EndpointCalls& calls) { return calls.goodbye(session); }, *session};
      },
      true,
      McpTool::Lane::left};
}

// The schema has no properties and the reader ignores its arguments, so building this call cannot
// fail.
McpTool getGuideTool() {
  return {
      "get_guide",
      "Returns the full guide to using Marrowgate well, as a Markdown skill file: when to add each kind of card, how "
      "to describe and pace work, flair, screenshots and the rules of the road. Read it once if you have no "
      "marrowgate skill yet. Needs no session.",
      schema({}, {}),
      [](const Arguments&) -> Result<McpTool::Call> {
        // The guide is fetched when the call runs, not when the tool is made. It is at hand at
        // once, so readyAnswer wraps the plain object into the form a call's function has to
        // return, as it does for list_screenshots.
        return McpTool::Call{[](EndpointCalls&) { return readyAnswer(json::object{{"guide", marrowgateGuide()}}); }};
      },
      false};
}

}  // namespace marrowgate
