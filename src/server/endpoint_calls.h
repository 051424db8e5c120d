// The calls the REST and MCP endpoints share, over the arguments as read
// (call_arguments): run the service operation, answer with the shared JSON
// objects.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "core/base/result.h"
#include "server/call_arguments.h"
#include "server/caller_link.h"
#include "service/marrowgate_service.h"

namespace marrowgate {

class EndpointCalls {
 public:
  // A wait ends early once the caller, when there is one, has gone, and
  // holds no longer than longestWait, when the caller allows only so long.
  explicit EndpointCalls(MarrowgateService& service, std::shared_ptr<CallerLink> caller = {},
                         std::optional<std::chrono::seconds> longestWait = std::nullopt)
      : service_(service), caller_(std::move(caller)), longestWait_(longestWait) {}

  using Answer = boost::asio::awaitable<Result<boost::json::object>>;
  using Reply = Result<boost::json::object>;
  Answer registerSession(SessionRegistration registration);
  Answer addCard(CardPosting posting);
  Answer startWork(WorkDraft draft);
  Answer queueWork(WorkDraft draft);
  Answer updateWork(std::string workId, WorkChanges changes);
  Answer beginWork(std::string workId, WorkBeginning beginning);
  Answer requeueWork(std::string workId, std::optional<std::string> subtask);
  Answer finishWork(std::string workId, WorkEnding ending);
  Reply listCards(const std::optional<std::string>& session) const;
  Reply getCard(const std::string& id) const;
  Answer waitForCard(std::string id, std::chrono::seconds timeout);
  // The removed card's id and owner; each endpoint adds its "removed".
  Answer removeCard(std::string id);
  Reply listWork(const std::optional<std::string>& session) const;
  Reply estimateWork(const std::string& kind) const;
  Reply listScreenshots(const std::optional<std::string>& session, bool undeliveredOnly) const;
  Answer markScreenshotDelivered(std::string id);
  Answer confirmLive(std::string session, std::optional<std::vector<std::string>> items);
  Answer goodbye(std::string session);

  // The board the last call answered from, when it answered from one look
  // without waiting or changing anything: what its notices start from.
  const SharedBoard& seen() const { return seen_; }

 private:
  // The work item as listed now, with its forecast.
  Result<boost::json::object> scheduledJson(const Result<WorkItem>& item) const;

  MarrowgateService& service_;
  std::shared_ptr<CallerLink> caller_;
  std::optional<std::chrono::seconds> longestWait_;
  mutable SharedBoard seen_;
};

// An answer already at hand, as the awaitable the calls yield.
EndpointCalls::Answer readyAnswer(Result<boost::json::object> reply);

// The session an answer concerns: the arguments' "session", else the
// result's, when it is a non-empty string.
std::optional<std::string> sessionOfCall(const boost::json::object& arguments, const boost::json::object& result);

// Adds the session's pending liveness check and its unread answers (which
// are then marked seen) under "marrowgate"; no answer is taken for a caller
// that has gone, so that none is taken for nobody.
boost::asio::awaitable<boost::json::object> withNotices(MarrowgateService& service, boost::json::object result,
                                                        std::optional<std::string> session,
                                                        CallerLink* caller = nullptr, SharedBoard seen = nullptr);

}  // namespace marrowgate
