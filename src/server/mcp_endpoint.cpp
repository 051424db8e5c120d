/*
 * Answers MCP messages, which are JSON-RPC over HTTP POST. answer sends an array to answerBatch
 * and anything else to answerMessage; both go through handle, which gives notifications no answer,
 * settles simple methods in answerAtOnce and takes "tools/call" through startToolCall, runToolCall
 * and finishToolCall. A running call is listed in running_ under its id written as JSON, which is
 * how a cancel notification arriving in another request finds it. Progress goes out as events on
 * the caller's connection, and once that has begun the final answer has to be an event too.
 */
#include "server/mcp_endpoint.h"

#include <unordered_map>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/guide.h"
#include "server/local_answer.h"
#include "server/mcp_tools.h"
#include "service/api_shapes.h"
#include "util/json_write.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// resources/read and prompts/get match the guide's address and the prompt's name exactly, and
// kInstructionLines spells both out again, so they have to change together.
constexpr std::string_view kGuideUri = "marrowgate://guide";
constexpr std::string_view kGuideTitle = "Marrowgate guide";
constexpr std::string_view kGuidePrompt = "marrowgate_guide";
constexpr std::string_view kGuideDescription =
    "The full guide to using Marrowgate well, as a skill file the user may keep.";

// Each element becomes one line of the instructions. Neighbouring literals without a comma between
// them merge into one element, so a lost comma joins two lines without any error from the
// compiler.
constexpr std::string_view kInstructionLines[] = {
    "Marrowgate is the user's window onto every agent session: each session has a lane with its cards and its work "
    "in flight.",
    "Quick start:",
    "1. register(project, name) once; keep the \"session\" id it returns and pass it to every other tool.",
    "2. add_card(session, kind, title, ...) for what the user must answer (question), start (launch), read (note) or "
    "keep in view (info); start_work / update_work / finish_work for long work, with progress and an ETA, and "
    "queue_work / begin_work for work on deck.",
    "3. wait_for_card(card) holds until the user acts; get_card(card) looks without waiting.",
    "Never end your turn with an open card unless orrin_wake is your Stop hook; otherwise hold wait_for_card.",
    "If a call carries `marrowgate.answers`, the user acted on those cards: act on them.",
    "Keep the board true: start a work item when you begin anything longer than a few minutes; update its progress "
    "(0 to 1), ETA and subtask at every milestone; edit queued items in place instead of removing and re-adding them; "
    "finish every item and remove every card when you are done with it.",
    "Write each card's title as the question or the thing itself, with enough in its words to act without opening "
    "anything else. Put tags the user scans for (the model doing the work, a phase, a priority) in flair, not in the "
    "title; queued work is already labeled \"On deck\".",
    "If the user sends you a screenshot, list_screenshots gives its file path: read the file, then "
    "mark_screenshot_delivered.",
    "If a call says Marrowgate is updating, call again after back_by.",
    "If a call carries \"live_check\", say which of the items listed are still live with confirm_live(session, "
    "items?), and remove or finish the stale ones.",
    "Keep to your own lane, never put a secret on a card, and call goodbye(session) when the session ends.",
    "If every Marrowgate call prompts for permission, ask the user to connect Claude Code (Connect in Marrowgate's "
    "Settings, or `orrin connect`); never edit their settings yourself.",
    "If you have no marrowgate skill, read the full guide once with get_guide (also the resource marrowgate://guide "
    "and the prompt marrowgate_guide). Offer the user to save it as a skill so later sessions start with it (in "
    "Claude Code: ~/.claude/skills/marrowgate/SKILL.md); save it only if they agree.",
};

// Worded as the user speaking, because prompts/get sends it in a message of the role "user", with
// the guide after a blank line.
constexpr std::string_view kPromptIntroduction =
    "Here is the guide to using Marrowgate. Follow it from now on. Ask me whether to save it as a skill, so later "
    "sessions start with it (in Claude Code: ~/.claude/skills/marrowgate/SKILL.md, as written); save nothing unless I "
    "say yes.";

// A received value as text for an error message: a string as it is, a
// missing value as "null", anything else as its JSON.
std::string asText(const json::value* value) {
  if (!value) return "null";
  if (value->is_string()) return std::string(value->get_string());
  return util::writeJson(*value);
}

// The id is echoed with its own type, so 7 and "7" stay distinct; callers pass null where no id
// could be read.
json::object errorAnswer(const json::value& id, int code, std::string_view message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", json::object{{"code", code}, {"message", message}}}};
}

const McpTool* findTool(std::string_view name) {
  // Built once, at the first lookup. It keeps pointers into the list that mcpTools() gives, so
  // that list has to stay in place for the rest of the program. emplace keeps the first entry, so
  // of two tools with one name the later could not be called.
  static const auto index = [] {
    std::unordered_map<std::string_view, const McpTool*> byName;
    for (const auto& tool : mcpTools()) byName.emplace(tool.name, &tool);
    return byName;
  }();
  auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

const json::object& toolList() {
  // Also built once; each "tools/list" answer is a copy of it.
  static const json::object list = [] {
    json::array tools;
    for (const auto& tool : mcpTools()) {
      tools.push_back(
          json::object{{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.inputSchema}});
    }
    return json::object{{"tools", std::move(tools)}};
  }();
  return list;
}

// A request's progress token: a string or a whole number, under "_meta".
const json::value* progressTokenOf(const json::object& params) {
  const json::value* meta = params.if_contains("_meta");
  const json::value* token = meta && meta->is_object() ? meta->get_object().if_contains("progressToken") : nullptr;
  // A token such as 1.5, true or null counts as none, and the call then runs without progress
  // notifications.
  if (!token || !(token->is_string() || token->is_int64() || token->is_uint64())) return nullptr;
  return token;
}

// The session a call's result names, when it is a non-empty string.
std::optional<std::string> sessionOfResult(const json::object& result) {
  const json::value* session = result.if_contains("session");
  if (session == nullptr || !session->is_string() || session->get_string().empty()) return std::nullopt;
  return std::string(session->get_string());
}

// A tool's result as MCP gives it: as text, and as structured content.
json::value toolResult(json::object payload, bool failed) {
  // The text has to be written before the payload is moved into "structuredContent". A tool's own
  // failure comes through here as well, with isError set: to JSON-RPC it is still a result and not
  // an error.
  std::string text = util::writeJson(payload);
  return json::object{{"content", json::array{json::object{{"type", "text"}, {"text", std::move(text)}}}},
                      {"structuredContent", std::move(payload)},
                      {"isError", failed}};
}

asio::awaitable<std::optional<json::object>> readyMessageAnswer(std::optional<json::object> answer) {
  co_return answer;
}

// The blank line ends the event. JSON escapes the line breaks inside strings and the writer adds
// none of its own, so the message fits on a single data line.
std::string serverSentEvent(const json::object& message) {
  return "event: message\ndata: " + util::writeJson(message) + "\n\n";
}

// Tells the caller, every little while, that the call is still running; runs
// until the call ends. A caller that cannot be reached is told nothing more.
asio::awaitable<void> tellProgress(CallerLink& caller, json::value token) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  bool reachable = true;
  // The loop has no way out of its own. It ends when runKeptAlive cancels it, which reaches it at
  // an await. The pause comes before the first note, so a call that ends within one interval sends
  // no event, and "progress" counts 1, 2, 3 and so on, rising as the protocol asks.
  for (std::int64_t beat = 1;; ++beat) {
    pause.expires_after(McpEndpoint::kProgressEvery);
    co_await pause.async_wait(asio::use_awaitable);
    // Goes on pausing instead of returning: the || in runKeptAlive ends with whichever side
    // finishes first, so a return here would cut off the tool's call along with the notifications.
    if (!reachable) continue;
    json::object note{
        {"jsonrpc", "2.0"},
        {"method", "notifications/progress"},
        {"params",
         json::object{{"progressToken", token}, {"progress", beat}, {"message", "Still waiting for the user."}}}};
    reachable = co_await caller.sendEvent(std::make_shared<const std::string>(serverSentEvent(note)));
  }
}

// The call's run, with a progress notification every 15 s until it ends.
asio::awaitable<Result<json::object>> runKeptAlive(const McpTool::Call::Run& run, EndpointCalls& calls,
                                                   CallerLink& caller, json::value token) {
  using namespace asio::experimental::awaitable_operators;
  // The operator cancels the side that is still going when the other finishes. tellProgress never
  // returns by itself, so it is the run that finishes, and index 0 of the variant holds its
  // result.
  auto first = co_await (run(calls) || tellProgress(caller, std::move(token)));
  co_return std::get<0>(std::move(first));
}

}  // namespace

// One call as its client sees it: gone once the client cancelled it or
// closed its connection; its progress goes out on the connection.
class McpEndpoint::CancellableCall : public CallerLink {
 public:
  explicit CancellableCall(std::shared_ptr<CallerLink> connection) : connection_(std::move(connection)) {}

  // Only sets a flag; nothing is interrupted here. The call ends early only where the code running
  // it asks gone().
  void cancel() { cancelled_ = true; }
  // A call may have no connection, as the calls of a batch do; then only a cancel makes it gone.
  bool gone() override { return cancelled_ || (connection_ && connection_->gone()); }
  asio::awaitable<bool> sendEvent(std::shared_ptr<const std::string> event) override {
    // False tells tellProgress to send nothing more, though the call itself goes on until it
    // notices that its client is gone.
    if (!connection_ || cancelled_) co_return false;
    co_return co_await connection_->sendEvent(std::move(event));
  }
  bool streaming() const override { return connection_ && connection_->streaming(); }

 private:
  std::shared_ptr<CallerLink> connection_;
  bool cancelled_ = false;
};

std::string mcpInstructions() {
  std::string text;
  for (auto line : kInstructionLines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

McpEndpoint::McpEndpoint(MarrowgateService& service, std::string version, CallerLaneTie tieLane)
    : service_(service), version_(std::move(version)), tieLane_(std::move(tieLane)) {}

namespace {

// A request that is no JSON-RPC message at all, refused; nothing otherwise.
std::optional<HttpResponse> refusalOfBody(const HttpRequest& request, const JsonBody& body) {
  if (request.method != "POST") {
    HttpResponse refused;
    refused.status = 405;
    refused.setHeader("allow", "POST");
    return refused;
  }
  if (body.state == JsonBody::State::tooLarge) return bodyTooLargeResponse();
  // Catches the state none too, so a POST with an empty body is answered 400 with the parse error.
  // The size has to be tested before this line, because tooLarge is also not value and would lose
  // its own answer.
  if (body.state != JsonBody::State::value) return jsonResponse(400, errorAnswer(nullptr, -32700, "Parse error"));
  return std::nullopt;
}

// The answer to one message: the stream's last event when progress went
// out as events, nothing to say for a notification, else the JSON answer.
HttpResponse responseOf(const std::optional<json::object>& answered, bool streamed) {
  // Once events have gone out, the response can no longer turn into plain JSON, so this case comes
  // first and sends an event even when there is no answer to put in it.
  if (streamed) return HttpResponse{200, {}, serverSentEvent(answered ? *answered : json::object{}), false};
  if (!answered) return HttpResponse{202, {}, {}, false};
  return jsonResponse(200, *answered);
}

}  // namespace

asio::awaitable<HttpResponse> McpEndpoint::answer(const HttpRequest& request) {
  // The body is read only for a POST; for other methods an empty JsonBody is enough, since
  // refusalOfBody looks at the method first.
  JsonBody body = request.method == "POST" ? readJsonBody(request) : JsonBody{};
  if (auto refused = refusalOfBody(request, body)) return readyResponse(std::move(*refused));
  if (body.value.is_array()) return answerBatch(std::move(body.value.get_array()));
  // Events need a link to the caller and an Accept header that contains this exact text, as
  // "application/json, text/event-stream" does. Without them a call still runs, but sends no
  // progress. A batch has left by the line above and is always answered as JSON.
  const bool streamAllowed =
      request.caller && request.accept && request.accept->find("text/event-stream") != std::string::npos;
  return answerMessage(std::move(body.value), request.caller, streamAllowed, request.callerSocket);
}

asio::awaitable<HttpResponse> McpEndpoint::answerMessage(json::value message, std::shared_ptr<CallerLink> caller,
                                                         bool streamAllowed, std::uint64_t callerSocket) {
  // The link is copied and not moved, because it is asked again below. That question has to wait
  // until the handling is over: whether progress went out in the meantime decides the form of the
  // answer.
  auto handling = handle(std::move(message), caller, streamAllowed, callerSocket);
  auto answered = co_await std::move(handling);
  co_return responseOf(answered, caller && caller->streaming());
}

// An RpcError becomes the "error" member and a value becomes "result", so an answer carries
// exactly one of the two.
json::object McpEndpoint::rpcAnswer(const json::value& id, Outcome outcome) {
  if (auto* error = std::get_if<RpcError>(&outcome)) return errorAnswer(id, error->code, error->message);
  return json::object{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(std::get<json::value>(outcome))}};
}

asio::awaitable<HttpResponse> McpEndpoint::answerBatch(json::array messages) {
  // What one request can make the server hold is bounded: the number of
  // calls in a batch, and the size of its answers together.
  constexpr std::size_t kLargestBatch = 100;
  constexpr std::size_t kLargestBatchAnswers = 8 << 20;
  // Checked before any call is run: 100 messages pass, and with 101 none of them is carried out.
  if (messages.size() > kLargestBatch) {
    co_return jsonResponse(400, errorAnswer(nullptr, -32600, "Invalid Request: a batch holds at most 100 messages."));
  }
  json::array answers;
  std::size_t answered = 0;
  for (const auto& message : messages) {
    // Each call of a batch takes its own turn of the server: the requests
    // of others go on between them.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    // The message is copied, because its id is needed again if the answer has to be left out. No
    // caller is passed on, so these calls send no progress. They run one after another, and one
    // that waits holds up those behind it.
    auto handling = handle(message);
    auto answer = co_await std::move(handling);
    // A notification adds nothing to the array; a batch of notifications alone ends with no
    // answers and gets the 202 below.
    if (!answer) continue;
    // Counts the full size of each answer, even of one that is then replaced. Once the sum is past
    // 8388608 bytes it stays there, so every later answer is replaced as well, while the calls
    // themselves are still carried out.
    answered += util::writeJson(*answer).size();
    if (answered > kLargestBatchAnswers) {
      const json::value* id = message.is_object() ? message.get_object().if_contains("id") : nullptr;
      answer = errorAnswer(id ? *id : json::value(), -32000,
                           "This call was carried out, but its answer was left out: the batch's answers grew "
                           "past 8 MiB.");
    }
    answers.push_back(std::move(*answer));
  }
  if (answers.empty()) co_return HttpResponse{202, {}, {}, false};
  co_return jsonResponse(200, answers);
}

// A plain function, not a coroutine: message is destroyed when it returns, before the awaitable it
// hands back has finished. Whatever the awaitable needs must therefore be copied or moved into it,
// as readyMessageAnswer and runToolCall do by taking their parameters by value.
asio::awaitable<std::optional<json::object>> McpEndpoint::handle(json::value message,
                                                                 std::shared_ptr<CallerLink> caller, bool streamAllowed,
                                                                 std::uint64_t callerSocket) {
  // if_object gives null for anything but an object, so a message such as 5 or "x" ends in the
  // same refusal as one without "jsonrpc". That refusal carries a null id even if the message had
  // one.
  const json::object* object = message.if_object();
  const json::value* version = object ? object->if_contains("jsonrpc") : nullptr;
  if (!version || !version->is_string() || version->get_string() != "2.0") {
    return readyMessageAnswer(errorAnswer(nullptr, -32600, "Invalid Request"));
  }
  const json::value* method = object->if_contains("method");
  const json::value* id = object->if_contains("id");
  if (!id) {
    // A notification, or a broken one: no answer either way.
    const json::value* params = object->if_contains("params");
    if (method && method->is_string() && method->get_string() == "notifications/cancelled" && params &&
        params->is_object()) {
      // A cancel that names no request is ignored, like any other notification this server does
      // not act on.
      if (const json::value* requestId = params->get_object().if_contains("requestId")) cancel(*requestId);
    }
    return readyMessageAnswer(std::nullopt);
  }
  if (!method || !method->is_string()) return readyMessageAnswer(errorAnswer(*id, -32600, "Invalid Request"));
  static const json::object kNoParams;
  const json::value* params = object->if_contains("params");
  // Parameters that are missing or not an object, such as an array, count as empty; the method
  // then reports what it lacks.
  const json::object& given = params && params->is_object() ? params->get_object() : kNoParams;
  // Only a tool's call takes time; every other method is answered at once.
  if (method->get_string() != "tools/call") {
    return readyMessageAnswer(rpcAnswer(*id, answerAtOnce(method->get_string(), given)));
  }
  return startToolCall(*id, given, Caller{std::move(caller), streamAllowed, callerSocket});
}

// The tool and its arguments are read before anything waits: the call
// holds what it read, and none of the message.
asio::awaitable<std::optional<json::object>> McpEndpoint::startToolCall(const json::value& id,
                                                                        const json::object& params, Caller caller) {
  const json::value* name = params.if_contains("name");
  const McpTool* tool = name && name->is_string() ? findTool(name->get_string()) : nullptr;
  // An unknown tool is an error of the protocol, while arguments the tool cannot read come back
  // below as a tool result with isError, where the calling model can see what to correct.
  if (!tool) return readyMessageAnswer(rpcAnswer(id, RpcError{-32602, "Unknown tool: " + asText(name)}));

  static const json::object kNoArguments;
  const json::value* given = params.if_contains("arguments");
  const json::object& arguments = given && given->is_object() ? given->get_object() : kNoArguments;
  Result<McpTool::Call> call = tool->read(Arguments(arguments));
  if (!call) return readyMessageAnswer(rpcAnswer(id, toolResult(failureJson(call.failure()), true)));

  const json::value* token = progressTokenOf(params);
  std::optional<json::value> progressToken;
  // A token counts only if events may be sent. Otherwise the call is run as if it had none, and so
  // falls under the shorter limit on quiet waits.
  if (token && caller.streamAllowed) progressToken = *token;
  return runToolCall(id, *tool, std::move(call).value(), std::move(progressToken), std::move(caller));
}

asio::awaitable<std::optional<json::object>> McpEndpoint::runToolCall(json::value id, const McpTool& tool,
                                                                      McpTool::Call call,
                                                                      std::optional<json::value> progressToken,
                                                                      Caller caller) {
  // The call is known by its id while it runs, so that its client can cancel it.
  auto running = std::make_shared<CancellableCall>(std::move(caller.link));
  // Written as JSON, the number 1 and the string "1" give different keys. One key can hold several
  // calls, because clients choose their ids independently.
  const std::string key = util::writeJson(id);
  running_[key].push_back(running);
  // From here on the call sees its client through running, so a cancel shows up both to the tool's
  // code and to the progress loop. The original link was moved into it above.
  caller.link = running;
  // No limit is passed when progress notifications keep the call alive; without them
  // kLongestQuietWait bounds how long it may hold.
  EndpointCalls calls(service_, caller.link, progressToken ? std::nullopt : std::optional(kLongestQuietWait));
  // Only a starting value, since the Result must hold something: each branch below assigns reply
  // before it is read.
  Result<json::object> reply = Failure::io("");
  if (progressToken) {
    auto keptAlive = runKeptAlive(call.run, calls, *caller.link, std::move(*progressToken));
    reply = co_await std::move(keptAlive);
  } else {
    // The run is called in place and call stays in this frame, so what its lambda captured remains
    // valid while the awaitable is still using it.
    auto run = call.run(calls);
    reply = co_await std::move(run);
  }
  Outcome outcome;
  if (!reply) {
    outcome = toolResult(failureJson(reply.failure()), true);
  } else {
    // The session is moved out only now that the run is over. A failed call skips this step, so it
    // neither ties a lane nor gets notices added to its result.
    auto finishing = finishToolCall(tool, std::move(call.session), std::move(reply).value(), caller, calls.seen());
    outcome = co_await std::move(finishing);
  }
  // Looked up afresh, because other calls may have come and gone during the waits. Only this
  // call's entry is taken out, as another with the same id may still be running; the key goes once
  // its list is empty.
  auto& same = running_[key];
  std::erase(same, running);
  if (same.empty()) running_.erase(key);
  co_return rpcAnswer(id, std::move(outcome));
}

// If two clients each have a call with id 1 running, a cancel of 1 ends neither. An id that is not
// running, perhaps because its call has just finished, changes nothing.
void McpEndpoint::cancel(const json::value& requestId) {
  auto found = running_.find(util::writeJson(requestId));
  // Without sessions, ids of different clients may meet: a call is ended
  // only when no other running call has the same id.
  if (found != running_.end() && found->second.size() == 1) found->second.front()->cancel();
}

json::object McpEndpoint::initializeResult(const json::object& params) const {
  // Starts from the first entry of kProtocolVersions, which therefore has to be the one to offer
  // by default. A version the client asks for is echoed when it is in the list; an unknown,
  // missing or non-string one gets the default and no error.
  std::string_view version = kProtocolVersions[0];
  if (const auto* asked = params.if_contains("protocolVersion"); asked && asked->is_string()) {
    for (auto known : kProtocolVersions) {
      if (asked->get_string() == known) version = known;
    }
  }
  return {{"protocolVersion", version},
          {"capabilities", json::object{{"tools", json::object{{"listChanged", false}}},
                                        {"resources", json::object{{"listChanged", false}, {"subscribe", false}}},
                                        {"prompts", json::object{{"listChanged", false}}}}},
          {"serverInfo", json::object{{"name", "marrowgate"}, {"version", version_}}},
          {"instructions", mcpInstructions()}};
}

// Serves the methods that never wait. What it returns is either a value or an RpcError, and
// rpcAnswer puts it into the message, so nothing here deals with ids. A method that matches none
// of the names falls through to -32601.
McpEndpoint::Outcome McpEndpoint::answerAtOnce(std::string_view method, const json::object& params) const {
  if (method == "initialize") return json::value(initializeResult(params));
  if (method == "ping") return json::value(json::object{});
  if (method == "tools/list") return json::value(toolList());
  if (method == "resources/list") {
    return json::value(json::object{{"resources", json::array{json::object{{"uri", kGuideUri},
                                                                           {"name", "marrowgate-guide"},
                                                                           {"title", kGuideTitle},
                                                                           {"description", kGuideDescription},
                                                                           {"mimeType", "text/markdown"}}}}});
  }
  if (method == "resources/templates/list") return json::value(json::object{{"resourceTemplates", json::array{}}});
  if (method == "resources/read") {
    const json::value* uri = params.if_contains("uri");
    // The address must match to the letter; a missing one is reported as "Resource not found:
    // null".
    if (!uri || !uri->is_string() || uri->get_string() != kGuideUri) {
      return RpcError{-32002, "Resource not found: " + asText(uri)};
    }
    return json::value(json::object{
        {"contents",
         json::array{json::object{{"uri", kGuideUri}, {"mimeType", "text/markdown"}, {"text", marrowgateGuide()}}}}});
  }
  if (method == "prompts/list") {
    return json::value(json::object{
        {"prompts", json::array{json::object{
                        {"name", kGuidePrompt}, {"title", kGuideTitle}, {"description", kGuideDescription}}}}});
  }
  if (method == "prompts/get") {
    const json::value* name = params.if_contains("name");
    if (!name || !name->is_string() || name->get_string() != kGuidePrompt) {
      return RpcError{-32602, "Unknown prompt: " + asText(name)};
    }
    std::string text = std::string(kPromptIntroduction) + "\n\n" + std::string(marrowgateGuide());
    return json::value(json::object{
        {"description", kGuideDescription},
        {"messages",
         json::array{json::object{{"role", "user"}, {"content", json::object{{"type", "text"}, {"text", text}}}}}}});
  }
  return RpcError{-32601, "Method not found: " + std::string(method)};
}

asio::awaitable<McpEndpoint::Outcome> McpEndpoint::finishToolCall(const McpTool& tool, std::optional<std::string> named,
                                                                  json::object result, const Caller& caller,
                                                                  SharedBoard seen) {
  std::optional<std::string> session;
  // A session the caller named goes before the one in the result. For a tool that does not tell
  // answers it stays empty, even if the caller named one.
  if (tool.tellsAnswers) session = named ? named : sessionOfResult(result);
  // The lane the call acted as is the calling agent's own, for its Stop
  // hook and its messages, as a lane an orrin command acted as is. A card
  // of another lane that the call only looked at is not.
  if (tieLane_ && caller.socket != 0) {
    // Worked out apart from session above, since the rules differ: a named session is taken
    // whatever the tool, but the result's session counts only for a tool whose lane is returned.
    // If neither gives a lane, nothing is tied.
    std::optional<std::string> lane = named;
    if (!lane && tool.lane == McpTool::Lane::returned) lane = sessionOfResult(result);
    // The last argument is false for a tool that leaves its lane and true for the others.
    if (lane) tieLane_(caller.socket, *lane, tool.lane != McpTool::Lane::left);
  }
  // Takes result and session away by move, so the lane had to be read from them before this. What
  // withNotices gives back is wrapped as a success, because failures were dealt with in
  // runToolCall.
  auto telling = withNotices(service_, std::move(result), std::move(session), caller.link.get(), std::move(seen));
  co_return toolResult(co_await std::move(telling), false);
}

}  // namespace marrowgate
