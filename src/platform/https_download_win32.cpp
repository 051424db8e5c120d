#include "platform/https_download.h"

#include <windows.h>

#include <winhttp.h>

#include <memory>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace asio = boost::asio;

// WinHTTP checks the site's certificate against the system's store and its
// name against the host itself.
struct HttpsTrust::State {};

HttpsTrust HttpsTrust::systemAuthorities() { return HttpsTrust(std::make_shared<State>()); }

// WinHTTP trusts the system's store alone.
std::optional<HttpsTrust> HttpsTrust::onlyAuthority(std::string_view) { return std::nullopt; }

namespace {

class Internet {
 public:
  explicit Internet(HINTERNET handle) : handle_(handle) {}
  ~Internet() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

std::string reasonOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return "the site did not answer in time";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "the site's certificate is not trusted";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the transfer ended early";
    default: return win32::errorOf(error).message();
  }
}

// The whole exchange, blocking, on a thread of its own.
HttpsAnswer fetch(const std::string& host, const std::string& port, const std::string& target, std::size_t maxBytes,
                  std::chrono::seconds timeLimit, const std::string& userAgent) {
  auto failed = [](DWORD error) { return HttpsAnswer{std::nullopt, reasonOf(error)}; };
  Internet session(::WinHttpOpen(win32::widen(userAgent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed(::GetLastError());
  const int limit = static_cast<int>(std::chrono::milliseconds(timeLimit).count());
  ::WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  Internet connection(
      ::WinHttpConnect(session.get(), win32::widen(host).c_str(), static_cast<INTERNET_PORT>(std::stoi(port)), 0));
  if (!connection) return failed(::GetLastError());
  Internet request(::WinHttpOpenRequest(connection.get(), L"GET", win32::widen(target).c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return failed(::GetLastError());
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  if (::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) == 0 ||
      ::WinHttpReceiveResponse(request.get(), nullptr) == 0) {
    return failed(::GetLastError());
  }
  DWORD status = 0, size = sizeof status;
  if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) == 0) {
    return failed(::GetLastError());
  }
  if (status != 200) {
    std::wstring text(256, L'\0');
    DWORD textSize = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    std::string reasonText;
    if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, text.data(),
                              &textSize, WINHTTP_NO_HEADER_INDEX) != 0) {
      reasonText = " " + win32::narrow(std::wstring_view(text.data(), textSize / sizeof(wchar_t)));
    }
    return {std::nullopt, "the site answered " + std::to_string(status) + reasonText};
  }
  std::string body;
  for (;;) {
    DWORD available = 0;
    if (::WinHttpQueryDataAvailable(request.get(), &available) == 0) return failed(::GetLastError());
    if (available == 0) break;
    if (body.size() + available > maxBytes) return {std::nullopt, "it is larger than expected"};
    std::size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (::WinHttpReadData(request.get(), body.data() + at, available, &read) == 0) return failed(::GetLastError());
    body.resize(at + read);
  }
  return {std::move(body), {}};
}

}  // namespace

asio::awaitable<HttpsAnswer> getOverHttps(const HttpsTrust&, std::string host, std::string port, std::string target,
                                          std::size_t maxBytes, std::chrono::seconds timeLimit, std::string userAgent) {
  // WinHTTP's calls block: the download runs on a thread of its own, which
  // its own time limits end, and tells the event loop when it is done.
  auto executor = co_await asio::this_coro::executor;
  auto done = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  auto answer = std::make_shared<HttpsAnswer>();
  std::thread([=] {
    *answer = fetch(host, port, target, maxBytes, timeLimit, userAgent);
    asio::post(executor, [done] { done->cancel(); });
  }).detach();
  boost::system::error_code woken;
  co_await done->async_wait(asio::redirect_error(asio::use_awaitable, woken));
  co_return std::move(*answer);
}

}  // namespace marrowgate::platform
