// The request guard: only clients of this machine, and no web page of
// another site, may use the server.
#pragma once

#include <optional>
#include <string_view>

namespace marrowgate {

// Host names this machine ("127.0.0.1", "localhost" or "[::1]", any port,
// case as written), and Origin is absent, empty, or an http or https address
// of "localhost" or "127.0.0.1".
bool isLocalRequest(std::optional<std::string_view> host, std::optional<std::string_view> origin);

}  // namespace marrowgate
