// Measures the server's own work for one request, without the transport:
// MCP get_card, the same card through the REST route, and MCP ping, each
// answered by the whole server (guard, route, endpoint, service, the board
// file's look, the answer's JSON) in this process, on one thread. What the
// server spends beyond this on a connection is Beast's and the system's.
//
//   endpoint_bench [ROUNDS [KIND]]   (default 9 rounds of 20,000 requests a kind;
//                                    KIND mcp, rest or ping alone, for a profile)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "core/base/date_time.h"
#include "core/store/board_file.h"
#include "core/store/log.h"
#include "server/marrowgate_server.h"
#include "util/json_parse.h"

namespace {

using namespace marrowgate;
using Clock = std::chrono::steady_clock;
namespace json = boost::json;

HttpRequest requestOf(std::string method, std::string target, std::string body = {}) {
  HttpRequest request;
  request.method = std::move(method);
  request.target = std::move(target);
  request.host = "127.0.0.1:47311";
  request.serverPort = 47311;
  if (!body.empty()) request.contentType = "application/json";
  request.body = std::move(body);
  return request;
}

HttpResponse answerOf(MarrowgateServer& server, boost::asio::io_context& loop, const HttpRequest& request) {
  HttpResponse response;
  boost::asio::co_spawn(
      loop,
      [&]() -> boost::asio::awaitable<void> {
        HttpRequest copy = request;
        response = co_await server.answer(std::move(copy));
      },
      boost::asio::detached);
  loop.restart();
  loop.run();
  return response;
}

// Microseconds a request over one round of them, answered one after another.
double roundOf(MarrowgateServer& server, boost::asio::io_context& loop, const HttpRequest& request, int count) {
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (answerOf(server, loop, request).status != 200) std::abort();
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const std::string only = argc > 2 ? argv[2] : "";
  if (argc > 3 || rounds <= 0 || (only != "" && only != "mcp" && only != "rest" && only != "ping")) {
    std::fprintf(stderr, "usage: endpoint_bench [ROUNDS [mcp|rest|ping]]\n");
    return 2;
  }
  char pattern[] = "/tmp/marrowgate-endpoint-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);
  boost::asio::io_context loop;
  {
    MarrowgateServer server(BoardFile((folder / "board.json").string()), Log((folder / "marrowgate.log").string()),
                            &DateTime::now, AppSupport{.settingsFile = (folder / "settings.json").string()});
    if (answerOf(server, loop, requestOf("POST", "/v1/sessions", R"({"project":"bench","name":"lane"})")).status !=
        201) {
      return 1;
    }
    HttpResponse added = answerOf(
        server, loop, requestOf("POST", "/v1/cards", R"({"session":"bench/lane","kind":"note","title":"Read me"})"));
    const std::string card(util::parseJson(added.body).value.at("card").as_string());

    struct Kind {
      const char* key;
      const char* name;
      HttpRequest request;
      std::vector<double> micros;
    };
    std::vector<Kind> kinds{
        {"mcp",
         "MCP get_card",
         requestOf("POST", "/mcp",
                   fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"get_card",)"
                               R"("arguments":{{"card":"{}"}}}}}})",
                               card)),
         {}},
        {"rest", "REST get card", requestOf("GET", "/v1/cards/" + card), {}},
        {"ping", "MCP ping", requestOf("POST", "/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), {}},
    };
    if (!only.empty()) std::erase_if(kinds, [&](const Kind& kind) { return kind.key != only; });
    for (auto& kind : kinds) roundOf(server, loop, kind.request, 2000);  // warm
    // The kinds take turns, round by round, so that each sees the same machine.
    for (int round = 0; round < rounds; ++round) {
      for (auto& kind : kinds) kind.micros.push_back(roundOf(server, loop, kind.request, 20000));
    }
    std::printf("%-16s %s\n", "request", "us a request: min / median / max");
    for (auto& kind : kinds) {
      std::sort(kind.micros.begin(), kind.micros.end());
      std::printf("%-16s %.2f / %.2f / %.2f\n", kind.name, kind.micros.front(), kind.micros[kind.micros.size() / 2],
                  kind.micros.back());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
