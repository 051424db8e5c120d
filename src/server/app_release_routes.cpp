/*
 * Tells the app which release is staged and whether it can be installed here, and begins the
 * install or the rebuild from a checkout. Both writes go the same way: read the body, check that
 * the callback for it is set, compare what the user named with what holds now, and then await the
 * callback. Nothing is kept between requests, so the staged release is asked for anew each time.
 */
#include "server/app_release_routes.h"

#include <fmt/format.h>

#include "server/app_responses.h"
#include "service/arguments.h"

namespace marrowgate {

namespace asio = boost::asio;
namespace json = boost::json;

// The staged release the window offers: none to an installation made from
// a checkout, which updates by rebuilding it.
std::optional<std::string> AppReleaseRoutes::offeredRelease() const {
  if (!updates_.stagedRelease || updates_.checkout) return std::nullopt;
  return updates_.stagedRelease();
}

HttpResponse AppReleaseRoutes::release() const {
  auto staged = offeredRelease();
  // Says whether the means are there, not whether a release is waiting: with installRelease set
  // and nothing staged, can_install is true and staged is null.
  const bool canInstall =
      updates_.checkout ? static_cast<bool>(updates_.rebuildFromCheckout) : static_cast<bool>(updates_.installRelease);
  return jsonResponse(200, json::object{{"staged", staged ? json::value(*staged) : json::value(nullptr)},
                                        {"can_install", canInstall},
                                        {"checkout", updates_.checkout ? json::value(*updates_.checkout) : nullptr}});
}

// POST {"version"}: installs the staged release the user saw offered; POST
// {"checkout"}: rebuilds from the checkout the user saw named.
asio::awaitable<HttpResponse> AppReleaseRoutes::install(const HttpRequest& request) const {
  JsonBody body;
  if (auto refused = readAppBody(request, body)) co_return *refused;
  // The "checkout" key decides the path, so a body that holds both keys rebuilds and its version
  // is not read.
  if (body.value.get_object().contains("checkout")) co_return co_await rebuild(body);
  auto version = Arguments(body.value.get_object()).string("version");
  if (!version) co_return appFailure(version.failure());
  if (!updates_.installRelease) {
    co_return failureResponse(404, "notFound",
                              "This server cannot install updates: install them from the Marrowgate window.");
  }
  // An empty optional equals no version, so this also refuses when nothing is staged or the
  // installation has a checkout. If the window still shows 1.2 while 1.3 is staged, the answer is
  // 409 and nothing is installed.
  if (offeredRelease() != *version) {
    co_return failureResponse(409, "conflict",
                              fmt::format("Marrowgate {} is not the release ready to install.", *version));
  }
  auto installing = updates_.installRelease(*version);
  auto begun = co_await std::move(installing);
  if (!begun) co_return appFailure(begun.failure());
  log_.info("window", fmt::format("installing Marrowgate {}: the window quits and comes back", *version));
  co_return jsonResponse(202, json::object{{"installing", *version}});
}

// Holds body by reference across its await; that works because install() awaits it and keeps the
// body in its own frame.
asio::awaitable<HttpResponse> AppReleaseRoutes::rebuild(const JsonBody& body) const {
  auto checkout = Arguments(body.value.get_object()).string("checkout");
  if (!checkout) co_return appFailure(checkout.failure());
  // Has to come before the comparison below, which dereferences the optional checkout.
  if (!updates_.checkout || !updates_.rebuildFromCheckout) {
    co_return failureResponse(404, "notFound", "This Marrowgate is not installed from a checkout.");
  }
  if (*updates_.checkout != *checkout) {
    co_return failureResponse(409, "conflict",
                              fmt::format("This Marrowgate updates from {}, not {}.", *updates_.checkout, *checkout));
  }
  auto rebuilding = updates_.rebuildFromCheckout();
  auto begun = co_await std::move(rebuilding);
  if (!begun) co_return appFailure(begun.failure());
  log_.info("window", fmt::format("rebuilding from the checkout {}: the window quits and comes back", *checkout));
  co_return jsonResponse(202, json::object{{"rebuilding", *checkout}});
}

}  // namespace marrowgate
