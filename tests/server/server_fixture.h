// A server over a fresh store, asked with plain requests: the whole path a
// request takes after the transport, guard and routing included.
#pragma once

#include <optional>
#include <string>

#include <boost/json.hpp>

#include "core/store/board_file.h"
#include "core/store/log.h"
#include "process_run.h"
#include "run_loop.h"
#include "server/marrowgate_server.h"
#include "temp_folder.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace marrowgate::testing {

inline HttpRequest request(std::string method, std::string target, std::string body = {}) {
  HttpRequest request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.host = "127.0.0.1:47311";
  request.serverPort = 47311;
  // As every client of the server sends a body.
  if (!body.empty()) request.contentType = "application/json";
  request.body = std::move(body);
  return request;
}

inline boost::json::value jsonOf(const HttpResponse& response) {
  auto parsed = util::parseJson(response.body);
  EXPECT_TRUE(parsed.ok()) << response.body;
  return parsed.value;
}

class ServerFixture : public ::testing::Test {
 protected:
  ServerFixture()
      : server_(BoardFile(folder_ / "board.json"), Log(folder_ / "marrowgate.log"), &DateTime::now,
                AppSupport{.settingsFile = folder_ / "settings.json",
                           .updates = {.stagedRelease = [this] { return stagedRelease_; }}}) {}

  HttpResponse send(HttpRequest request) { return runLoop(server_.answer(std::move(request))); }
  HttpResponse send(std::string method, std::string target, std::string body = {}) {
    return send(request(std::move(method), std::move(target), std::move(body)));
  }
  // A JSON-RPC call to /mcp and its answer object.
  boost::json::object rpc(std::string_view method, const boost::json::object& params, int id = 1) {
    boost::json::object message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    HttpResponse response = send("POST", "/mcp", util::writeJson(message));
    EXPECT_EQ(response.status, 200) << response.body;
    return jsonOf(response).as_object();
  }
  // The structured content of a tool call.
  boost::json::object tool(std::string_view name, const boost::json::object& arguments, bool* isError = nullptr) {
    auto answer = rpc("tools/call", {{"name", name}, {"arguments", arguments}});
    const auto& result = answer.at("result").as_object();
    if (isError) *isError = result.at("isError").as_bool();
    return result.at("structuredContent").as_object();
  }

  std::string boardText() const { return slurp(folder_ / "board.json"); }

  TempFolder folder_;
  std::optional<std::string> stagedRelease_;  // what the app is told is ready to install
  MarrowgateServer server_;
};

}  // namespace marrowgate::testing
