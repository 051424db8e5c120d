// The server that stands in on the port while the program files are
// replaced: every local request is told at once that Marrowgate is updating
// and when it will be back, in the form its kind of client understands.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "core/base/clock.h"
#include "core/board/update_notice.h"
#include "core/store/log.h"
#include "server/http_exchange.h"
#include "server/http_listener.h"

namespace marrowgate {

class UpdateGapServer : public std::enable_shared_from_this<UpdateGapServer> {
 public:
  static constexpr unsigned short kPort = 47311;

  UpdateGapServer(std::optional<UpdateNotice> notice, Log log, Clock clock = &DateTime::now);

  // Binds 127.0.0.1 on the port (the fixed port unless a test picks
  // another) and answers every request until the listener goes; each
  // connection ends with its answer, so that none outlives the listener
  // for long. The server must be held by a shared pointer.
  boost::asio::awaitable<Result<std::shared_ptr<HttpListener>>> serve(unsigned short port = kPort);

  // One request, guard included.
  boost::asio::awaitable<HttpResponse> answer(HttpRequest request);

  std::string updatingMessage() const;
  boost::json::object updatingError() const;

 private:
  HttpResponse answerUpdating(const HttpRequest& request) const;

  std::optional<UpdateNotice> notice_;
  Log log_;
  Clock clock_;
};

}  // namespace marrowgate
