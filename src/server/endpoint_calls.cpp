/*
 * Turns JSON arguments into service calls and the service's results back into JSON objects. The
 * calls that start or change work gather their arguments first, keep the first refusal and stop
 * before the service if there is one; the item that comes back goes through scheduledJson to gain
 * its forecast. Operations that may suspend are coroutines, while plain lookups answer at once.
 * Afterwards sessionOfCall finds the session an answer concerns, in the form withNotices takes to
 * add that session's notices.
 */
#include "server/endpoint_calls.h"

#include "service/api_shapes.h"
#include "service/arguments.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

// Reads one argument into target; the first refusal is kept in failure.
template <class T>
bool read(std::optional<Failure>& failure, Result<T> result, T& target) {
  // The argument is already parsed when read is entered, so a later bad one is dropped here, not
  // skipped. The order of the read lines therefore decides which refusal the caller sees: with
  // both "session" and "title" bad in readWorkBasics, the one about "session" is reported.
  if (failure) return false;
  if (!result) {
    failure = result.failure();
    return false;
  }
  // T is deduced from the result and the target alike, so a field must have exactly the type its
  // reader yields. After a refusal the target keeps the value it had.
  target = std::move(result).value();
  return true;
}

// What starting and queueing work both read first: the session, the title,
// the subtask and words ("" when absent) and the flair.
void readWorkBasics(const Arguments& args, std::optional<Failure>& failure, WorkDraft& draft) {
  std::optional<std::string> subtask, words;
  read(failure, args.string("session"), draft.sessionId);
  read(failure, args.string("title"), draft.title);
  read(failure, args.optionalString("subtask"), subtask);
  read(failure, args.optionalString("words"), words);
  read(failure, args.flair(), draft.flair);
  // Runs even after a refusal; the half-filled draft does no harm because the callers test failure
  // before they use it.
  draft.subtask = subtask.value_or("");
  draft.words = words.value_or("");
}

// What starting and queueing work both read last: the range of the
// estimate and the kind.
void readRangeAndKind(const Arguments& args, std::optional<Failure>& failure, WorkDraft& draft) {
  // Placed last by both callers, so a refusal of any earlier argument wins over one from here.
  read(failure, args.optionalInt("eta_low_seconds"), draft.etaLowSeconds);
  read(failure, args.optionalInt("eta_high_seconds"), draft.etaHighSeconds);
  read(failure, args.optionalString("kind"), draft.kind);
}

}  // namespace

// Takes the whole Result so that callers can pass on what the service returned without testing it:
// a failure goes through unchanged. The forecast is asked for after the change has been made, so
// it reflects the item as changed.
Result<json::object> EndpointCalls::scheduledJson(const Result<WorkItem>& item) const {
  if (!item) return item.failure();
  return workJson(service_.scheduled(item.value()));
}

// The arguments are held by reference and the coroutine starts when it is awaited, so the caller
// must keep the object alive until then. The same holds for the other calls that take arguments.
EndpointCalls::Answer EndpointCalls::callRegister(const json::object& arguments) {
  Arguments args(arguments);
  std::optional<Failure> failure;
  SessionRegistration r;
  read(failure, args.string("project"), r.project);
  read(failure, args.string("name"), r.name);
  read(failure, args.optionalString("checkout"), r.checkout);
  read(failure, args.optionalString("color"), r.color);
  read(failure, args.optionalInt("slots"), r.slots);
  // Tested once after the last read and before the service is called, so a refused argument leaves
  // no half-made registration.
  if (failure) co_return *failure;
  auto session = co_await service_.registerSession(std::move(r));
  if (!session) co_return session.failure();
  co_return json::object{{"session", session.value()}};
}

EndpointCalls::Answer EndpointCalls::callAddCard(const json::object& arguments) {
  Arguments args(arguments);
  auto draft = args.cardDraft();
  if (!draft) co_return draft.failure();
  // Draft and images are each tested at once, so a bad image stops the call before any card is
  // added, and a bad draft is reported ahead of a bad image.
  auto images = args.images();
  if (!images) co_return images.failure();
  auto card = co_await service_.addCard(std::move(draft).value(), std::move(images).value());
  if (!card) co_return card.failure();
  co_return cardJson(card.value());
}

EndpointCalls::Answer EndpointCalls::callStartWork(const json::object& arguments) {
  Arguments args(arguments);
  std::optional<Failure> failure;
  WorkDraft draft;
  readWorkBasics(args, failure, draft);
  read(failure, args.optionalInt("eta_seconds"), draft.etaSeconds);
  readRangeAndKind(args, failure, draft);
  if (failure) co_return *failure;
  co_return scheduledJson(co_await service_.startWork(std::move(draft)));
}

EndpointCalls::Answer EndpointCalls::callQueueWork(const json::object& arguments) {
  Arguments args(arguments);
  std::optional<Failure> failure;
  WorkDraft draft;
  readWorkBasics(args, failure, draft);
  read(failure, args.optionalInt("start_eta_seconds"), draft.startEtaSeconds);
  read(failure, args.optionalInt("duration_seconds"), draft.durationSeconds);
  read(failure, args.strings("after"), draft.after);
  read(failure, args.optionalString("not_before"), draft.notBefore);
  read(failure, args.flag("waits_on_user"), draft.waitsOnUser);
  read(failure, args.optionalString("after_card"), draft.afterCard);
  readRangeAndKind(args, failure, draft);
  if (failure) co_return *failure;
  co_return scheduledJson(co_await service_.queueWork(std::move(draft)));
}

// Flair, "after" and "waits_on_user" use the optional readers here, where queueing uses the plain
// ones, so that an argument left out stays distinct from one given as an empty list or false. The
// id is taken by value because it must outlive the caller's copy while the coroutine is suspended.
EndpointCalls::Answer EndpointCalls::callUpdateWork(std::string workId, const json::object& arguments) {
  Arguments args(arguments);
  std::optional<Failure> failure;
  WorkChanges c;
  read(failure, args.optionalNumber("progress"), c.progress);
  read(failure, args.optionalString("subtask"), c.subtask);
  read(failure, args.optionalInt("eta_seconds"), c.etaSeconds);
  read(failure, args.optionalString("title"), c.title);
  read(failure, args.optionalString("words"), c.words);
  read(failure, args.optionalFlair(), c.flair);
  read(failure, args.optionalInt("start_eta_seconds"), c.startEtaSeconds);
  read(failure, args.optionalInt("duration_seconds"), c.durationSeconds);
  read(failure, args.optionalStrings("after"), c.after);
  read(failure, args.optionalString("not_before"), c.notBefore);
  read(failure, args.optionalFlag("waits_on_user"), c.waitsOnUser);
  read(failure, args.optionalString("after_card"), c.afterCard);
  read(failure, args.optionalInt("eta_low_seconds"), c.etaLowSeconds);
  read(failure, args.optionalInt("eta_high_seconds"), c.etaHighSeconds);
  if (failure) co_return *failure;
  co_return scheduledJson(co_await service_.updateWork(std::move(workId), std::move(c)));
}

EndpointCalls::Answer EndpointCalls::callBeginWork(std::string workId, const json::object& arguments) {
  Arguments args(arguments);
  std::optional<Failure> failure;
  std::optional<std::int64_t> eta;
  std::optional<std::string> subtask;
  read(failure, args.optionalInt("eta_seconds"), eta);
  read(failure, args.optionalString("subtask"), subtask);
  if (failure) co_return *failure;
  co_return scheduledJson(co_await service_.beginWork(std::move(workId), eta, std::move(subtask)));
}

EndpointCalls::Answer EndpointCalls::callRequeueWork(std::string workId, const json::object& arguments) {
  Arguments args(arguments);
  std::optional<Failure> failure;
  std::optional<std::string> subtask;
  read(failure, args.optionalString("subtask"), subtask);
  if (failure) co_return *failure;
  co_return scheduledJson(co_await service_.requeueWork(std::move(workId), std::move(subtask)));
}

EndpointCalls::Answer EndpointCalls::callFinishWork(std::string workId, const json::object& arguments) {
  Arguments args(arguments);
  std::optional<Failure> failure;
  // Has a definite value from the start, since a refused read leaves its target untouched.
  bool failed = false;
  std::optional<std::string> words;
  read(failure, args.flag("failed"), failed);
  read(failure, args.optionalString("words"), words);
  if (failure) co_return *failure;
  co_return scheduledJson(co_await service_.finishWork(std::move(workId), failed, std::move(words)));
}

EndpointCalls::Reply EndpointCalls::listCards(const std::optional<std::string>& session) const {
  return service_.cards(session).map(cardsJson);
}

EndpointCalls::Reply EndpointCalls::getCard(const std::string& id) const { return service_.card(id).map(cardJson); }

EndpointCalls::Answer EndpointCalls::waitForCard(std::string id, std::chrono::seconds timeout) {
  std::function<bool()> callerGone;
  // The lambda holds its own share of the link, so the link lives as long as the wait may ask
  // about it. Without a caller the function stays empty, and the service is given no way to end
  // the wait early.
  if (caller_) callerGone = [caller = caller_] { return caller->gone(); };
  // The cap can shorten a wait but not lengthen it: with a longest wait of 50 seconds, a request
  // for 600 becomes 50 and one for 30 stays 30.
  if (longestWait_) timeout = std::min(timeout, *longestWait_);
  auto wait = co_await service_.waitForCard(std::move(id), timeout, std::move(callerGone));
  if (!wait) co_return wait.failure();
  // The time is read after the wait has ended, not when it began.
  co_return cardWaitJson(wait.value(), service_.now());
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
  // The session is copied, not moved, because the answer below names it again. The items go on as
  // given, so an absent list still differs from an empty one.
  auto confirmed = co_await service_.confirmLive(session, std::move(items));
  if (!confirmed) co_return confirmed.failure();
  json::array ids(confirmed->begin(), confirmed->end());
  co_return json::object{{"session", session}, {"confirmed", std::move(ids)}};
}

EndpointCalls::Answer EndpointCalls::goodbye(std::string session) {
  // Passed without a move, as the session is needed again for the answer.
  auto done = co_await service_.goodbye(session);
  if (!done) co_return done.failure();
  co_return goodbyeJson(session);
}

// Lets a Reply from a plain lookup stand where an Answer is expected. The reply is taken by value,
// so it is kept in the coroutine until awaited.
EndpointCalls::Answer readyAnswer(Result<json::object> reply) { co_return reply; }

// The arguments are searched first, and a missing, empty or non-string "session" there falls
// through to the result. Registration shows why: it reads no session argument, but its result is
// {"session": ...}, so the new session is found.
std::optional<std::string> sessionOfCall(const json::object& arguments, const json::object& result) {
  for (const json::object* object : {&arguments, &result}) {
    const json::value* session = object->if_contains("session");
    if (session != nullptr && session->is_string() && !session->get_string().empty()) {
      return std::string(session->get_string());
    }
  }
  return std::nullopt;
}

asio::awaitable<json::object> withNotices(MarrowgateService& service, json::object result,
                                          std::optional<std::string> session, CallerLink* caller) {
  // Must come before takeUnreadCards, which marks the answers as seen: a caller known to be gone
  // would otherwise use them up. A null caller counts as present, and without a session the result
  // goes back unchanged.
  if (!session || (caller != nullptr && caller->gone())) co_return result;
  json::object withCheck = withLiveCheck(std::move(result), service.liveCheckNotice(*session));
  co_return withAnswers(std::move(withCheck), co_await service.takeUnreadCards(*session));
}

}  // namespace marrowgate
