// The slow-request log: a request that took longer than it should is told
// with its route and time, so a slow disk or a lock held too long shows in
// the log. Waiting on a card and the app's stream of board changes last long
// by design and are never told.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "server/http_exchange.h"

namespace marrowgate {

inline constexpr std::chrono::milliseconds kSlowRequest{500};

// What is kept of a request while it is handled: its method, its path
// without the query and, for MCP, its body (the tool called decides whether
// it waits, and is read only once the request turned out slow).
class SlowRequestWatch {
 public:
  // The request outlives the watch: nothing of it is copied, for a wait
  // held for long.
  explicit SlowRequestWatch(const HttpRequest& request) : request_(request) {}

  // "slow request: {method} {path} took {ms} ms" (for MCP "{method} /mcp
  // {rpc method or tool}"), or nothing when the request took at most the
  // threshold or waits by design.
  std::optional<std::string> report(std::chrono::milliseconds took,
                                    std::chrono::milliseconds threshold = kSlowRequest) const;

 private:
  const HttpRequest& request_;
};

}  // namespace marrowgate
