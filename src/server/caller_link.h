// The caller of one request while its handler works: whether it still
// listens, and a way to send it events before the answer, which turns the
// answer into a stream of server-sent events.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace marrowgate {

class CallerLink {
 public:
  virtual ~CallerLink() = default;

  // Whether the caller has closed its connection (or could not be written to).
  virtual bool gone() = 0;
  // Sends one event (text in the event-stream form); the first starts the
  // stream. False when the caller could not be reached. The text is shared:
  // one board event goes to every open window without a copy for each.
  virtual boost::asio::awaitable<bool> sendEvent(std::shared_ptr<const std::string> event) = 0;
  // Whether an event was sent: the answer then ends the stream.
  virtual bool streaming() const = 0;
};

}  // namespace marrowgate
