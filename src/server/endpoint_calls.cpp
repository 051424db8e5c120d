/*
 * Runs one service operation per call and shapes its outcome as a JSON object or a failure. The
 * Answer methods are coroutines that take their arguments by value, since these must survive in
 * the frame while the service is awaited; the Reply methods finish without suspending and can take
 * references. The EndpointCalls object must outlive an Answer still being awaited. Afterwards
 * sessionOfCall picks the session an answer concerns, and withNotices adds that session's notices
 * to the object, optionally given the board that a read call left in seen_.
 */
#include "server/endpoint_calls.h"

#include "service/api_shapes.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

// The reference may bind to the temporary of a co_await in the caller's expression: nothing
// suspends here, so it stays valid until the JSON is built.
Result<json::object> EndpointCalls::scheduledJson(const Result<WorkItem>& item) const {
  if (!item) return item.failure();
  return workJson(service_.scheduled(item.value()));
}

EndpointCalls::Answer EndpointCalls::registerSession(SessionRegistration registration) {
  auto session = co_await service_.registerSession(std::move(registration));
  if (!session) co_return session.failure();
  co_return json::object{{"session", session.value()}};
}

EndpointCalls::Answer EndpointCalls::addCard(CardPosting posting) {
  auto card = co_await service_.addCard(std::move(posting.draft), std::move(posting.images));
  if (!card) co_return card.failure();
  co_return cardJson(card.value());
}

EndpointCalls::Answer EndpointCalls::startWork(WorkDraft draft) {
  co_return scheduledJson(co_await service_.startWork(std::move(draft)));
}

EndpointCalls::Answer EndpointCalls::queueWork(WorkDraft draft) {
  co_return scheduledJson(co_await service_.queueWork(std::move(draft)));
}

EndpointCalls::Answer EndpointCalls::updateWork(std::string workId, WorkChanges changes) {
  co_return scheduledJson(co_await service_.updateWork(std::move(workId), std::move(changes)));
}

EndpointCalls::Answer EndpointCalls::beginWork(std::string workId, WorkBeginning beginning) {
  co_return scheduledJson(
      co_await service_.beginWork(std::move(workId), beginning.etaSeconds, std::move(beginning.subtask)));
}

EndpointCalls::Answer EndpointCalls::requeueWork(std::string workId, std::optional<std::string> subtask) {
  co_return scheduledJson(co_await service_.requeueWork(std::move(workId), std::move(subtask)));
}

EndpointCalls::Answer EndpointCalls::finishWork(std::string workId, WorkEnding ending) {
  // Reading failed and moving words touch separate members, so the order in which the arguments
  // are evaluated does not matter.
  co_return scheduledJson(co_await service_.finishWork(std::move(workId), ending.failed, std::move(ending.words)));
}

// Passes seen_ for the service to fill, which is why it is mutable: this method is const.
EndpointCalls::Reply EndpointCalls::listCards(const std::optional<std::string>& session) const {
  return service_.cards(session, &seen_).map(cardsJson);
}

EndpointCalls::Reply EndpointCalls::getCard(const std::string& id) const {
  return service_.card(id, &seen_).map(cardJson);
}

EndpointCalls::Answer EndpointCalls::waitForCard(std::string id, std::chrono::seconds timeout) {
  std::function<bool()> callerGone;
  // The lambda holds its own shared_ptr, so the link lives as long as the service keeps the
  // callable. Without a caller the function stays empty.
  if (caller_) callerGone = [caller = caller_] { return caller->gone(); };
  // The cap only shortens: 300 seconds asked with a longest wait of 50 gives 50, while 20 stays
  // 20.
  if (longestWait_) timeout = std::min(timeout, *longestWait_);
  auto wait = co_await service_.waitForCard(std::move(id), timeout, std::move(callerGone));
  if (!wait) co_return wait.failure();
  // The clock is read after the wait, so the answer carries the time it ended, not the time it
  // began.
  co_return cardWaitJson(*wait.value(), service_.now());
}

EndpointCalls::Answer EndpointCalls::removeCard(std::string id) {
  co_return (co_await service_.removeCard(std::move(id))).map(removedCardJson);
}

EndpointCalls::Reply EndpointCalls::listWork(const std::optional<std::string>& session) const {
  return service_.work(session).map(workListJson);
}

EndpointCalls::Reply EndpointCalls::estimateWork(const std::string& kind) const {
  return service_.estimateWork(kind).map(workEstimateJson);
}

EndpointCalls::Reply EndpointCalls::listScreenshots(const std::optional<std::string>& session,
                                                    bool undeliveredOnly) const {
  auto shots = service_.screenshots(session, undeliveredOnly);
  if (!shots) return shots.failure();
  // With no matching screenshots the reply still has the key, with an empty array.
  json::array list;
  for (const auto& shot : shots.value()) list.push_back(screenshotJson(shot, service_.screenshotPath(shot)));
  return json::object{{"screenshots", std::move(list)}};
}

EndpointCalls::Answer EndpointCalls::markScreenshotDelivered(std::string id) {
  auto shot = co_await service_.markScreenshotDelivered(std::move(id));
  if (!shot) co_return shot.failure();
  co_return screenshotJson(shot.value(), service_.screenshotPath(shot.value()));
}

EndpointCalls::Answer EndpointCalls::confirmLive(std::string session, std::optional<std::vector<std::string>> items) {
  // The session is not moved, because the reply below names it again.
  auto confirmed = co_await service_.confirmLive(session, std::move(items));
  if (!confirmed) co_return confirmed.failure();
  json::array ids(confirmed->begin(), confirmed->end());
  co_return json::object{{"session", session}, {"confirmed", std::move(ids)}};
}

EndpointCalls::Answer EndpointCalls::goodbye(std::string session) {
  auto done = co_await service_.goodbye(session);
  if (!done) co_return done.failure();
  co_return goodbyeJson(session);
}

EndpointCalls::Answer readyAnswer(Result<json::object> reply) { co_return reply; }

std::optional<std::string> sessionOfCall(const json::object& arguments, const json::object& result) {
  // Arguments come before the result, and a missing, empty or non-string value falls through:
  // arguments with "session" as "" and a result with "s1" give "s1".
  for (const json::object* object : {&arguments, &result}) {
    const json::value* session = object->if_contains("session");
    if (session != nullptr && session->is_string() && !session->get_string().empty()) {
      return std::string(session->get_string());
    }
  }
  return std::nullopt;
}

// The lambda keeps the bare caller pointer, so the link, like the service, must stay alive until
// this coroutine completes. Without a session the result returns unchanged and no notices are
// taken.
asio::awaitable<json::object> withNotices(MarrowgateService& service, json::object result,
                                          std::optional<std::string> session, CallerLink* caller, SharedBoard seen) {
  if (!session) co_return result;
  std::function<bool()> gone;
  if (caller != nullptr) gone = [caller] { return caller->gone(); };
  auto taking = service.takeNotices(*session, std::move(gone), std::move(seen));
  SessionNotices notices = co_await std::move(taking);
  co_return withAnswers(withLiveCheck(std::move(result), notices.liveCheck), notices.answers);
}

}  // namespace marrowgate
