/*
 * Answers REST calls from one static table, whose rows pair a method and path with a success
 * status and an operation. An operation reads its arguments from the path, body or query, refuses
 * bad ones before it reaches EndpointCalls, and yields a JSON object or a failure. handle() finds
 * the row, awaits the operation and turns a failure into its HTTP status. A success passes through
 * withNotices on its way out, and so does the health answer, which needs no row.
 */
#include "server/rest_endpoint.h"

#include <charconv>
#include <functional>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "service/api_shapes.h"
#include "service/arguments.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

// Keys that make no sense for work starting now; POST work refuses them unless "queued" is true.
// The refusal's text spells out the same keys, so the two must change together.
constexpr std::string_view kQueuedOnly[] = {"start_eta_seconds", "duration_seconds", "after",
                                            "not_before",        "waits_on_user",    "after_card"};

// One call: its arguments, its query and the ids the path held.
struct RestCall {
  // These three only refer to what handle() holds, so a RestCall must not be kept beyond the
  // operation it was made for.
  EndpointCalls& calls;
  const json::object& arguments;
  const json::object& query;
  std::vector<std::string> ids;

  std::optional<std::string> queryText(std::string_view key) const {
    auto found = query.find(key);
    if (found == query.end()) return std::nullopt;
    // as_string() throws on a value of another kind, so the query object must hold strings only.
    return std::string(found->value().as_string());
  }
};

using Reply = Result<json::object>;
using Operation = std::function<asio::awaitable<Reply>(RestCall&)>;

struct Route {
  std::string_view method;
  std::vector<std::string_view> path;  // "{}" takes one segment as an id
  int status;                          // on success
  Operation run;
};

// "timeout": absent is 300 seconds; otherwise a whole number of 1 or more.
Result<std::chrono::seconds> waitTimeout(const std::optional<std::string>& text) {
  if (!text) return std::chrono::seconds(300);
  const std::string& digits = *text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use, so "12s" gives 12 with the end short of
  // the text. Comparing the ends catches that.
  bool whole = !digits.empty() && end == digits.data() + digits.size();
  // A number too large for 64 bits is still a whole number, so it becomes the maximum and is cut
  // down below. A huge negative one fails the digits test because of its "-" and is refused.
  if (error == std::errc::result_out_of_range && digits.find_first_not_of("0123456789") == std::string::npos) {
    value = std::numeric_limits<std::int64_t>::max();  // the service caps it anyway
  } else if (error != std::errc() || !whole) {
    value = 0;
  }
  if (value < 1) return Failure::invalid("\"timeout\" is a whole number of seconds, 1 or more.");
  // The cap is the service's longest wait: with a cap of N seconds, any larger number gives N.
  return std::chrono::seconds(std::min<std::int64_t>(value, MarrowgateService::kLongestWait.count()));
}

// Absent means false, and the match is exact: "True", "1" and the empty string are refused.
Result<bool> undeliveredOnly(const std::optional<std::string>& text) {
  if (!text || *text == "false") return false;
  if (*text == "true") return true;
  return Failure::invalid("\"undelivered\" is true or false.");
}

// A route whose body is read first, then handed to run with the call.
template <class Read, class Run>
Operation readingBody(Read read, Run run) {
  // This lambda is a coroutine, so read and run stay in the closure and are not copied into the
  // coroutine's frame. The static table keeps the closure alive while a call is suspended; a
  // temporary Operation would not.
  return [read, run](RestCall& c) -> asio::awaitable<Reply> {
    auto given = read(Arguments(c.arguments));
    if (!given) co_return given.failure();
    auto running = run(c, std::move(given).value());
    co_return co_await std::move(running);
  };
}

const std::vector<Route>& routes() {
  // No request matches two rows, so their order does not matter now. If a new row overlaps
  // another, the earlier one wins.
  static const std::vector<Route> table = {
      {"POST",
       {"sessions"},
       201,
       readingBody(readRegistration,
                   [](RestCall& c, SessionRegistration r) { return c.calls.registerSession(std::move(r)); })},
      {"DELETE", {"sessions", "{}"}, 200, [](RestCall& c) { return c.calls.goodbye(c.ids[0]); }},
      {"POST",
       {"sessions", "{}", "confirm"},
       200,
       readingBody(readLiveItems,
                   [](RestCall& c, std::optional<std::vector<std::string>> items) {
                     return c.calls.confirmLive(c.ids[0], std::move(items));
                   })},
      {"POST",
       {"cards"},
       201,
       readingBody(readCardPosting,
                   [](RestCall& c, CardPosting posting) { return c.calls.addCard(std::move(posting)); })},
      {"GET", {"cards"}, 200, [](RestCall& c) { return readyAnswer(c.calls.listCards(c.queryText("session"))); }},
      {"GET", {"cards", "{}"}, 200, [](RestCall& c) { return readyAnswer(c.calls.getCard(c.ids[0])); }},
      {"GET",
       {"cards", "{}", "wait"},
       200,
       [](RestCall& c) -> asio::awaitable<Reply> {
         // The timeout comes from the query, as a text, because this is a GET. A bad one is
         // refused before any waiting begins.
         auto timeout = waitTimeout(c.queryText("timeout"));
         if (!timeout) co_return timeout.failure();
         co_return co_await c.calls.waitForCard(c.ids[0], timeout.value());
       }},
      {"DELETE",
       {"cards", "{}"},
       200,
       [](RestCall& c) -> asio::awaitable<Reply> {
         auto removed = co_await c.calls.removeCard(c.ids[0]);
         // The flag goes only into a success; indexing the value of a failed result would be
         // wrong.
         if (removed) removed.value()["removed"] = true;
         co_return removed;
       }},
      {"POST",
       {"work"},
       201,
       [](RestCall& c) -> asio::awaitable<Reply> {
         // One route both starts and queues work, and this flag in the body decides which. It is
         // read first because each way has its own reader.
         auto queued = Arguments(c.arguments).flag("queued");
         if (!queued) co_return queued.failure();
         Arguments args(c.arguments);
         if (queued.value()) {
           auto draft = readQueuedWork(args);
           if (!draft) co_return draft.failure();
           auto queueing = c.calls.queueWork(std::move(draft).value());
           co_return co_await std::move(queueing);
         }
         for (auto key : kQueuedOnly) {
           // Only the key's presence counts, so even "after": null is refused for work that starts
           // now.
           if (c.arguments.contains(key)) {
             co_return Failure::invalid(
                 "\"start_eta_seconds\", \"duration_seconds\", \"after\", \"not_before\", \"waits_on_user\" and "
                 "\"after_card\" are for queued work: add \"queued\": true.");
           }
         }
         auto draft = readStartedWork(args);
         if (!draft) co_return draft.failure();
         auto starting = c.calls.startWork(std::move(draft).value());
         co_return co_await std::move(starting);
       }},
      {"GET", {"work"}, 200, [](RestCall& c) { return readyAnswer(c.calls.listWork(c.queryText("session"))); }},
      {"GET",
       {"work", "estimates", "{}"},
       200,
       [](RestCall& c) { return readyAnswer(c.calls.estimateWork(c.ids[0])); }},
      {"POST",
       {"work", "{}", "begin"},
       200,
       readingBody(
           readWorkBeginning,
           [](RestCall& c, WorkBeginning beginning) { return c.calls.beginWork(c.ids[0], std::move(beginning)); })},
      {"POST",
       {"work", "{}", "requeue"},
       200,
       readingBody(readRequeueing,
                   [](RestCall& c, std::optional<std::string> subtask) {
                     return c.calls.requeueWork(c.ids[0], std::move(subtask));
                   })},
      {"PATCH",
       {"work", "{}"},
       200,
       readingBody(readWorkChanges,
                   [](RestCall& c, WorkChanges changes) { return c.calls.updateWork(c.ids[0], std::move(changes)); })},
      {"POST",
       {"work", "{}", "finish"},
       200,
       readingBody(readWorkEnding,
                   [](RestCall& c, WorkEnding ending) { return c.calls.finishWork(c.ids[0], std::move(ending)); })},
      {"GET",
       {"screenshots"},
       200,
       [](RestCall& c) {
         auto undelivered = undeliveredOnly(c.queryText("undelivered"));
         // This lambda is no coroutine, so it cannot co_return; readyAnswer wraps the failure as
         // the same awaitable type that the success below has.
         if (!undelivered) return readyAnswer(undelivered.failure());
         return readyAnswer(c.calls.listScreenshots(c.queryText("session"), undelivered.value()));
       }},
      {"POST",
       {"screenshots", "{}", "deliver"},
       200,
       [](RestCall& c) { return c.calls.markScreenshotDelivered(c.ids[0]); }},
  };
  return table;
}

// The route for the method and path, and the ids the path holds.
const Route* findRoute(std::string_view method, const std::vector<std::string>& segments,
                       std::vector<std::string>& ids) {
  for (const auto& route : routes()) {
    // The segment counts must be equal, so "{}" never spans two segments. GET cards/7/wait passes
    // over cards/{} and matches cards/{}/wait, with "7" as its one id.
    if (route.method != method || route.path.size() != segments.size()) continue;
    // Each row collects into a list of its own, so a row that matches halfway leaves nothing in
    // ids.
    std::vector<std::string> found;
    bool matches = true;
    for (std::size_t i = 0; i < segments.size() && matches; ++i) {
      if (route.path[i] == "{}") {
        found.push_back(segments[i]);
      } else {
        matches = route.path[i] == segments[i];
      }
    }
    if (matches) {
      ids = std::move(found);
      // The pointer stays valid, as the table is static and const.
      return &route;
    }
  }
  return nullptr;
}

std::string joined(const std::vector<std::string>& segments) {
  std::string path;
  for (const auto& segment : segments) {
    if (!path.empty()) path += '/';
    path += segment;
  }
  return path;
}

}  // namespace

RestEndpoint::RestEndpoint(MarrowgateService& service, std::string version)
    : service_(service), version_(std::move(version)) {}

// The views and references are used after suspensions, so the caller must keep the method,
// segments, query and body alive until the awaitable is done.
asio::awaitable<RestAnswer> RestEndpoint::handle(std::string_view method, const std::vector<std::string>& segments,
                                                 const json::object& query, const json::value& body,
                                                 std::shared_ptr<CallerLink> caller) {
  static const json::object kNoArguments;
  // A body that is absent, null or an array counts as one without arguments; it is then up to the
  // operation's reader to refuse what it misses.
  const json::object& arguments = body.is_object() ? body.get_object() : kNoArguments;

  // A placeholder, since the type needs a value: each way on from here sets the reply or returns.
  Reply reply = Failure::notFound("");
  int status = 200;
  SharedBoard seen;  // the board the call answered from, when it read one alone
  if (method == "GET" && segments.size() == 1 && segments[0] == "health") {
    reply = json::object{{"name", "marrowgate"}, {"version", version_}};
  } else {
    std::vector<std::string> ids;
    const Route* route = findRoute(method, segments, ids);
    if (!route) {
      co_return RestAnswer{404, failureJson("notFound", fmt::format("No route {} /v1/{}.", method, joined(segments)))};
    }
    EndpointCalls calls(service_, caller);
    RestCall call{calls, arguments, query, std::move(ids)};
    reply = co_await route->run(call);
    status = route->status;
    // Taken after the operation is done and before calls goes out of scope; the notices step needs
    // it further down.
    seen = calls.seen();
  }
  // A failure returns here, so it carries no notices.
  if (!reply) co_return RestAnswer{httpStatusOf(reply.failure().kind), failureJson(reply.failure())};

  // The notices go to the caller's session: the query overlaid with the body.
  json::object callArguments = query;
  // On the same key the body wins: "session" as "a" in the query and "b" in the body gives "b".
  for (const auto& [key, value] : arguments) callArguments[key] = value;
  // The session may be found in the reply itself, so this has to come before the reply is moved
  // from.
  auto session = sessionOfCall(callArguments, reply.value());
  // A named value, not a braced one around the co_await: GCC 12 destroys
  // temporaries of such an expression twice.
  json::object answered =
      co_await withNotices(service_, std::move(reply).value(), session, caller.get(), std::move(seen));
  RestAnswer answer{status, std::move(answered)};
  co_return answer;
}

}  // namespace marrowgate
