/*
 * Answers requests with a notice that the program is updating, whatever they ask for. The listener
 * hands each one to answer, which first turns away non-local callers, then builds the reply and
 * turns an exception into a fault answer. POSTs to /mcp are answered message by message in
 * JSON-RPC form; the rest get a 503 with a JSON error. Both forms draw on the same message and
 * error object, so their wording agrees.
 */
#include "server/update_gap_server.h"

#include <fmt/format.h>
#include <boost/asio/this_coro.hpp>

#include "server/local_answer.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view kComponent = "update";

// The path's segments joined by "/" are exactly "mcp".
bool isMcpPath(std::string_view target) {
  // A target that cannot be read counts as some other path and so gets the plain 503.
  auto read = readTarget(target);
  return read && read->segments.size() == 1 && read->segments.front() == "mcp";
}

}  // namespace

UpdateGapServer::UpdateGapServer(std::optional<UpdateNotice> notice, Log log, Clock clock)
    : notice_(std::move(notice)), log_(std::move(log)), clock_(std::move(clock)) {}

asio::awaitable<Result<std::shared_ptr<HttpListener>>> UpdateGapServer::serve(unsigned short port) {
  auto listener = HttpListener::bindLoopback(co_await asio::this_coro::executor, port);
  if (!listener) co_return listener;
  // The handler holds a shared pointer to the server, which keeps it alive as long as the listener
  // keeps the handler. The close flag is set here, after answer returns, so that refusals and
  // faults carry it too.
  listener.value()->start([self = shared_from_this()](const HttpRequest& request) -> asio::awaitable<HttpResponse> {
    HttpResponse response = co_await self->answer(request);
    response.closeConnection = true;
    co_return response;
  });
  log_.info(kComponent, fmt::format("answering on 127.0.0.1:{}: updating", listener.value()->port()));
  co_return listener;
}

std::string UpdateGapServer::updatingMessage() const {
  if (!notice_) return "Marrowgate is updating; reconnect in about 2 minutes.";
  return notice_->describe(clock_()) + " Reconnect after " + notice_->backByClock() + ": call Marrowgate again then.";
}

json::object UpdateGapServer::updatingError() const {
  json::object error{{"kind", "updating"}, {"message", updatingMessage()}};
  // The key is left out when there is no notice or no time, so a client never has to parse an
  // empty one.
  if (notice_ && !notice_->backBy.empty()) error["back_by"] = notice_->backBy;
  return error;
}

asio::awaitable<HttpResponse> UpdateGapServer::answer(HttpRequest request) {
  if (auto refused = refusalOfNonLocal(request)) co_return std::move(*refused);
  try {
    co_return answerUpdating(request);
  } catch (const std::exception& error) {
    co_return faultAnswer(error, log_, kComponent);
  }
}

HttpResponse UpdateGapServer::answerUpdating(const HttpRequest& request) const {
  JsonBody body = readJsonBody(request);
  if (body.state == JsonBody::State::tooLarge) return bodyTooLargeResponse();
  json::object failure{{"error", updatingError()}};

  HttpResponse response;
  if (request.method == "POST" && isMcpPath(request.target)) {
    json::array messages;
    if (body.state == JsonBody::State::value && body.value.is_array()) {
      messages = body.value.get_array();
    } else if (body.state == JsonBody::State::value) {
      messages.push_back(body.value);
    }
    json::array answers;
    bool allResults = true;
    for (const auto& message : messages) {
      const json::object* object = message.if_object();
      const json::value* id = object ? object->if_contains("id") : nullptr;
      // A message without an id is a notification, which JSON-RPC leaves unanswered; one that is
      // not an object is passed over as well.
      if (!id) continue;
      const json::value* method = object->if_contains("method");
      if (method && method->is_string() && method->get_string() == "tools/call") {
        // A tool call fails inside its result, with isError set, so the tool's caller can read the
        // message; other methods get a JSON-RPC error.
        answers.push_back(json::object{
            {"jsonrpc", "2.0"},
            {"id", *id},
            {"result",
             json::object{{"content", json::array{json::object{{"type", "text"}, {"text", updatingMessage()}}}},
                          {"structuredContent", failure},
                          {"isError", true}}}});
      } else {
        allResults = false;
        answers.push_back(json::object{
            {"jsonrpc", "2.0"},
            {"id", *id},
            {"error", json::object{{"code", -32000}, {"message", updatingMessage()}, {"data", updatingError()}}}});
      }
    }
    if (answers.empty()) {
      response.status = 202;
    } else {
      bool batch = body.value.is_array();
      // A batch of one tool call and one other request answers 503, two tool calls 200. A batch
      // stays an array even when it holds a single answer.
      response = jsonResponse(allResults ? 200 : 503, batch ? json::value(answers) : answers[0]);
    }
  } else {
    response = jsonResponse(503, failure);
  }
  // In seconds: the same two minutes that the message without a notice names.
  response.setHeader("retry-after", "120");
  return response;
}

}  // namespace marrowgate
