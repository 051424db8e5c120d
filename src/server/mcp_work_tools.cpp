// The tools of work in flight and on deck, and of past runs' durations.
#include "server/mcp_schemas.h"
#include "server/mcp_tool_set.h"

namespace marrowgate {

namespace json = boost::json;
using namespace mcp_schemas;

namespace {

// A call on one work item: "work" read first, then the rest by read.
template <class Read, class Run>
McpTool::Read onWork(Read read, Run run) {
  // The reader outlives this function inside the tool table, so it holds read and run by value.
  // Reading happens when the arguments arrive and running happens later: a refused argument never
  // yields a Call, and so never reaches EndpointCalls.
  return [read, run](const Arguments& args) -> Result<McpTool::Call> {
    auto work = args.string("work");
    if (!work) return work.failure();
    auto rest = read(args);
    if (!rest) return rest.failure();
    // The closure owns the id and the other arguments, because it runs after args may be gone. It
    // is mutable so that it can move them into run, which makes a Call good for one run: a second
    // would pass on moved-from values. No session is set here, since these tools name a work item
    // and not a session.
    return McpTool::Call{[run, work = *work, rest = std::move(rest).value()](EndpointCalls& calls) mutable {
      return run(calls, std::move(work), std::move(rest));
    }};
  };
}

// A call on new work: its draft read whole, the session it names kept.
template <class Read, class Run>
McpTool::Read onDraft(Read read, Run run) {
  // Unlike onWork, this takes no argument of its own: read must check everything, "session"
  // included, and yield a draft that has a sessionId.
  return [read, run](const Arguments& args) -> Result<McpTool::Call> {
    auto draft = read(args);
    if (!draft) return draft.failure();
    // The session is copied out before the draft moves into the closure. The braces below are
    // evaluated left to right, so reading draft->sessionId as the second member would find a draft
    // already moved from.
    std::string session = draft->sessionId;
    return McpTool::Call{
        [run, d = std::move(draft).value()](EndpointCalls& calls) mutable { return run(calls, std::move(d)); },
        std::move(session)};
  };
}

}  // namespace

// Only "session" and "title" are required by the schema; the rest may be left out. readStartedWork
// makes the draft from the arguments, and startWork takes it over when the call is run. A property
// added to the schema does nothing until that reader takes it up too.
McpTool startWorkTool() {
  return {"start_work",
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
          onDraft(readStartedWork,
                  [](EndpointCalls& calls, WorkDraft draft) { return calls.startWork(std::move(draft)); })};
}

// Only "work" is required, so a call may carry any subset of the changes. One tool serves both
// running and queued work, and the schema does not tell the two apart: it lists eta_seconds beside
// start_eta_seconds, and only the description says which state each belongs to. The true given to
// notBefore and afterCard sets them apart from the same properties in queue_work, as an update may
// send an empty string there to clear the value.
McpTool updateWorkTool() {
  return {
      "update_work",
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
      onWork(readWorkChanges, [](EndpointCalls& calls, std::string work, WorkChanges changes) {
        // By now both values belong to the call and are moved on, so nothing here refers back to
        // the request's arguments.
        return calls.updateWork(std::move(work), std::move(changes));
      })};
}

// Shares WorkDraft and onDraft with start_work; what differs is the reader, the schema and the
// EndpointCalls method. The schema has no eta_seconds, because the time left has no meaning before
// the start: start_eta_seconds and duration_seconds stand in its place. For example, 1200 and 2700
// give the description's "starts in about 20 min, about 45 min long".
McpTool queueWorkTool() {
  return {
      "queue_work",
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
      onDraft(readQueuedWork, [](EndpointCalls& calls, WorkDraft draft) { return calls.queueWork(std::move(draft)); })};
}

// The work is named by its id alone, with no session argument. Leaving out eta_seconds is a valid
// call and not an error: as the description promises, the duration given on deck then becomes the
// time left.
McpTool beginWorkTool() {
  return {"begin_work",
          "Starts queued work: it runs from now, with eta_seconds left, or by default its duration_seconds. "
          "Returns the work item, in state \"running\".",
          schema({{"work", text()}, {"eta_seconds", etaSeconds()}, {"subtask", text()}}, {"work"}),
          onWork(readWorkBeginning, [](EndpointCalls& calls, std::string work, WorkBeginning beginning) {
            return calls.beginWork(std::move(work), std::move(beginning));
          })};
}

// What remains after "work" is a single optional subtask, so the reader yields a bare optional
// instead of a struct, and a call without one still goes through. What the work waits on is not
// taken here, which is why the description sends the agent to update_work for it.
McpTool requeueWorkTool() {
  return {"requeue_work",
          "Puts running work back on deck, as when all it needs is waiting on a lock. It keeps its start and kind, its "
          "time left becomes its duration, and its time on deck does not count as running. Say what it waits on in "
          "subtask, or with after or not_before through update_work. begin_work resumes it. Returns the work item, in "
          "state \"queued\".",
          schema({{"work", text()}, {"subtask", text()}}, {"work"}),
          onWork(readRequeueing, [](EndpointCalls& calls, std::string work, std::optional<std::string> subtask) {
            return calls.requeueWork(std::move(work), std::move(subtask));
          })};
}

// One tool ends work either way: "failed" tells a failure from work that is done, and leaving it
// out is allowed, as only "work" is required.
McpTool finishWorkTool() {
  return {"finish_work", "Ends work, running or queued: done, with its bar full, or failed=true.",
          schema({{"work", text()},
                  {"failed", json::object{{"type", "boolean"}}},
                  {"words", text("One line on how it ended; it replaces the words.")}},
                 {"work"}),
          onWork(readWorkEnding, [](EndpointCalls& calls, std::string work, WorkEnding ending) {
            return calls.finishWork(std::move(work), std::move(ending));
          })};
}

// Neither helper fits, as there is no work id and no draft, so the reader is written out. The
// required list is empty: a call without arguments is valid and lists the whole board.
McpTool listWorkTool() {
  return {"list_work",
          "Lists the work on the board, or only one session's: running, queued and ended. Queued work carries "
          "\"predicted_start_at\" when an honest time is known, and \"start_note\" when it is not (\"waits on you\", "
          "\"after TITLE\", \"not scheduled\"). Use it to read the schedule before chaining new work.",
          schema({{"session", session()}}, {}), [](const Arguments& args) -> Result<McpTool::Call> {
            auto session = namedSession(args);
            if (!session) return session.failure();
            // The session is needed twice, so it is copied: once into the closure to narrow the
            // list, once into the Call to say whose call it is. With no session both copies are
            // empty. readyAnswer turns the result, which is there at once, into the awaitable that
            // Run must return.
            return McpTool::Call{
                [session = *session](EndpointCalls& calls) { return readyAnswer(calls.listWork(session)); }, *session};
          }};
}

// The one argument is a kind and not a session, matching samples that are counted across every
// project; the Call therefore names no session.
McpTool estimateWorkTool() {
  return {
      "estimate_work",
      "Says what past runs of a kind of work took, across every project: \"samples\", how many are recorded, and "
      "\"median_seconds\", without one when there are none. Use it to pick an honest estimate. Finishing work given "
      "a \"kind\", not failed, records its real running time.",
      schema({{"kind", kind()}}, {"kind"}), [](const Arguments& args) -> Result<McpTool::Call> {
        auto kind = args.string("kind");
        if (!kind) return kind.failure();
        return McpTool::Call{[kind = *kind](EndpointCalls& calls) { return readyAnswer(calls.estimateWork(kind)); }};
      }};
}

}  // namespace marrowgate
