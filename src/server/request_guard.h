// The request guard: only clients of this machine, and of web pages only the
// board app itself, may use the server.
#pragma once

#include <optional>
#include <string_view>

#include "server/http_exchange.h"

namespace marrowgate {

// Host names this machine ("127.0.0.1", "localhost" or "[::1]", any port,
// case as written).
bool namesThisMachine(std::optional<std::string_view> host);

// Origin is absent, empty, or the server's own: "http://127.0.0.1:{port}" or
// "http://localhost:{port}" with the port it answers on. A page of any other
// origin, another port of this machine included, is not the board app.
bool isOwnOrigin(std::optional<std::string_view> origin, unsigned short serverPort);

// Whether the request may be answered: Host names this machine, Origin is
// the server's own, the browser's fetch metadata (Sec-Fetch-Site) says
// nothing or that the page is the server's own or the user's own address bar.
bool isLocalRequest(const HttpRequest& request);

// Whether the request says its body is JSON (application/json, any
// parameters). A page of any site may post a form or plain text without
// asking first, never a JSON type.
bool declaresJson(const HttpRequest& request);
// Whether the body, if any, is declared as JSON.
bool isJsonOrNoBody(const HttpRequest& request);

}  // namespace marrowgate
