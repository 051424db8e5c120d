/*
 * Closes a socket whose current step outlasts its limit. The public calls mostly just store
 * deadline_; armFor sets the timer, and woken closes the socket, rearms for a later limit or goes
 * idle. The pending wait shares ownership through shared_from_this, so a shared_ptr must already
 * own the object.
 */
#include "server/connection_deadline.h"

#include <boost/asio/error.hpp>

namespace marrowgate {

ConnectionDeadline::ConnectionDeadline(boost::asio::ip::tcp::socket& socket)
    : socket_(socket), timer_(socket.get_executor()) {}

void ConnectionDeadline::expiresAfter(std::chrono::milliseconds limit) {
  deadline_ = Clock::now() + limit;
  // Armed for second 30, a limit at 40 only moves deadline_, while one at 10 rearms.
  if (deadline_ < armedFor_) armFor(deadline_);
}

void ConnectionDeadline::expiresNever() { deadline_ = Clock::time_point::max(); }

void ConnectionDeadline::stop() {
  stopped_ = true;
  timer_.cancel();
}

void ConnectionDeadline::armFor(Clock::time_point at) {
  armedFor_ = at;
  timer_.expires_at(at);  // a wait for a later time ends as aborted
  timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) { self->woken(error); });
}

void ConnectionDeadline::woken(const boost::system::error_code& error) {
  if (error == boost::asio::error::operation_aborted) return;  // set for another time, or stopped
  armedFor_ = Clock::time_point::max();
  if (stopped_) return;
  if (Clock::now() >= deadline_) {
    boost::system::error_code ignored;
    socket_.close(ignored);
    return;
  }
  if (deadline_ != Clock::time_point::max()) armFor(deadline_);
}

}  // namespace marrowgate
