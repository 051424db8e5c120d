// Posts arbitrary bytes to /mcp of a server over a scratch store. Whatever
// comes in, the answer is one of the transport's statuses, and a body that
// is there is JSON: a JSON-RPC answer, or a list of them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "server/marrowgate_server.h"
#include "util/json_parse.h"

namespace {

using namespace marrowgate;

// Each reading of the clock is an hour later than the last, so that a wait
// on a card ends at its first look.
DateTime hourly() {
  static auto instant = DateTime::now().instant;
  instant += std::chrono::hours(1);
  return DateTime::local(instant);
}

MarrowgateServer& server() {
  static const std::string home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "marrowgate-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  // Registered after the path is made, so it runs before the path goes.
  static const bool removedAtExit = std::atexit([] {
                                      std::error_code ignored;
                                      std::filesystem::remove_all(home, ignored);
                                    }) == 0;
  (void)removedAtExit;
  static MarrowgateServer instance(BoardFile(home + "/board.json"), Log(home + "/marrowgate.log"), &hourly);
  return instance;
}

bool isRpcAnswer(const boost::json::value& value) {
  const auto* object = value.if_object();
  return object && object->contains("jsonrpc") && object->contains("id") &&
         (object->contains("result") != object->contains("error"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HttpRequest request;
  request.method = "POST";
  request.target = "/mcp";
  request.host = "localhost";
  request.contentType = "application/json";
  request.body.assign(reinterpret_cast<const char*>(data), size);

  boost::asio::io_context loop;
  HttpResponse response;
  boost::asio::co_spawn(loop, server().answer(std::move(request)), [&](std::exception_ptr error, HttpResponse answer) {
    if (error) std::abort();
    response = std::move(answer);
  });
  loop.run();

  switch (response.status) {
    case 200: {
      auto parsed = util::parseJson(response.body);
      if (!parsed.ok()) std::abort();
      if (parsed.value.is_array()) {
        if (parsed.value.get_array().empty()) std::abort();
        for (const auto& answer : parsed.value.get_array()) {
          if (!isRpcAnswer(answer)) std::abort();
        }
      } else if (!isRpcAnswer(parsed.value)) {
        std::abort();
      }
      break;
    }
    case 202:
      if (!response.body.empty()) std::abort();
      break;
    case 400:
      if (response.body != R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})")
        std::abort();
      break;
    default: std::abort();
  }
  return 0;
}
