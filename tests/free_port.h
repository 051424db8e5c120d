// A port of the loopback that nothing listens on now, for a program under
// test to take.
#pragma once

#include <boost/asio/io_context.hpp>

#include "server/http_listener.h"

namespace marrowgate::testing {

inline unsigned short freePort() {
  boost::asio::io_context loop;
  auto listener = HttpListener::bindLoopback(loop.get_executor(), 0);
  return listener ? listener.value()->port() : 0;
}

}  // namespace marrowgate::testing
