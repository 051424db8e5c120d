/*
 * Downloads one file through WinHTTP's blocking calls, run on a separate thread while the calling
 * coroutine waits on a timer. The trust carries either no certificate, which leaves the checks to
 * WinHTTP, or one authority, which makes fetch call untrustedBecause between sending the request
 * and receiving the answer. Each failure comes back as a reason without a body. The thread shares
 * the answer and the timer with the coroutine, and touches the answer only before it posts the
 * wake-up.
 */
#include "platform/https_download.h"

#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/win32_support.h"

namespace marrowgate::platform {

namespace asio = boost::asio;

// With the system's authorities WinHTTP checks the site's certificate
// against the system's store and its name against the host itself. With an
// authority of the program's own, WinHTTP is told to let the certificate
// through, and the download checks it with the system's chain engine
// before a byte of the answer is read: the chain must end at that
// authority, and the certificate must name the host, be within its dates
// and be meant for a server.
struct HttpsTrust::State {
  // Null stands for the system's authorities; fetch chooses its way of checking by this alone.
  std::shared_ptr<const CERT_CONTEXT> authority;
};

HttpsTrust HttpsTrust::systemAuthorities() { return HttpsTrust(std::make_shared<State>()); }

std::optional<HttpsTrust> HttpsTrust::onlyAuthority(std::string_view certificatePem) {
  DWORD size = 0;
  const auto length = static_cast<DWORD>(certificatePem.size());
  // The first call, without a buffer, only yields the decoded size; the second fills a buffer of
  // that size. Text without the certificate's header lines fails here.
  if (::CryptStringToBinaryA(certificatePem.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                             nullptr) == 0) {
    return std::nullopt;
  }
  std::vector<BYTE> der(size);
  if (::CryptStringToBinaryA(certificatePem.data(), length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                             nullptr) == 0) {
    return std::nullopt;
  }
  PCCERT_CONTEXT authority = ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
  if (authority == nullptr) return std::nullopt;
  auto state = std::make_shared<State>();
  // The context is freed with the last copy of this pointer, which may be the one a running
  // download holds.
  state->authority = std::shared_ptr<const CERT_CONTEXT>(authority, ::CertFreeCertificateContext);
  return HttpsTrust(std::move(state));
}

namespace {

// Why the site's certificate is not to be trusted under the one authority,
// in the words OpenSSL uses; nothing when it is.
std::optional<std::string> untrustedBecause(PCCERT_CONTEXT site, PCCERT_CONTEXT authority, const std::string& host) {
  auto close = [](HCERTSTORE store) { ::CertCloseStore(store, 0); };
  // A store in memory that offers the authority to the chain engine. It adds to what the engine
  // can find elsewhere and does not limit it, which is why the top of the chain is compared below.
  std::unique_ptr<void, decltype(close)> authorities(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr), close);
  if (!authorities ||
      ::CertAddCertificateContextToStore(authorities.get(), authority, CERT_STORE_ADD_ALWAYS, nullptr) == 0) {
    return win32::lastError().message();
  }
  // The usage list takes pointers to writable text, so the identifier is copied into an array.
  char serverUse[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR uses[] = {serverUse};
  CERT_CHAIN_PARA request{};
  request.cbSize = sizeof request;
  request.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  request.RequestedUsage.Usage.cUsageIdentifier = 1;
  request.RequestedUsage.Usage.rgpszUsageIdentifier = uses;
  PCCERT_CHAIN_CONTEXT found = nullptr;
  if (::CertGetCertificateChain(nullptr, site, nullptr, authorities.get(), &request, 0, nullptr, &found) == 0) {
    return win32::lastError().message();
  }
  std::unique_ptr<const CERT_CHAIN_CONTEXT, decltype(&::CertFreeCertificateChain)> chain(found,
                                                                                         &::CertFreeCertificateChain);
  const CERT_SIMPLE_CHAIN* simple = chain->cChain == 0 ? nullptr : chain->rgpChain[0];
  // Elements run from the site's certificate upwards, so the last is the top: with site,
  // intermediate and authority, cElement is 3 and the top is at index 2. An empty chain leaves it
  // null.
  PCCERT_CONTEXT top =
      simple == nullptr || simple->cElement == 0 ? nullptr : simple->rgpElement[simple->cElement - 1]->pCertContext;
  // The whole encoding is compared, so another certificate that merely bears the authority's name
  // does not pass.
  if (top == nullptr || top->cbCertEncoded != authority->cbCertEncoded ||
      std::memcmp(top->pbCertEncoded, authority->pbCertEncoded, top->cbCertEncoded) != 0) {
    return "unable to get local issuer certificate";
  }
  // The authority is no root of the system's, as expected; all else holds.
  std::wstring name = win32::widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA extra{};
  extra.cbSize = sizeof extra;
  extra.dwAuthType = AUTHTYPE_SERVER;
  // Only the unknown root is excused. Name, dates and usage still count.
  extra.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  extra.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &extra;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value tells only whether the check could be made; its verdict is in status.dwError.
  if (::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) == 0) {
    return win32::lastError().message();
  }
  switch (static_cast<HRESULT>(status.dwError)) {
    case S_OK: return std::nullopt;
    case CERT_E_CN_NO_MATCH: return "hostname mismatch";
    case CERT_E_EXPIRED:
      // One code covers both ends of the validity period. A negative result means that the present
      // lies before the start of the site's own certificate.
      return ::CertVerifyTimeValidity(nullptr, site->pCertInfo) < 0 ? "certificate is not yet valid"
                                                                    : "certificate has expired";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING: return "unable to get local issuer certificate";
    case CERT_E_WRONG_USAGE: return "unsupported certificate purpose";
    // Other verdicts keep their code in eight hexadecimal digits, so that 5 would read 0x00000005.
    default: return fmt::format("{}, 0x{:08X}", win32::errorOf(status.dwError).message(), status.dwError);
  }
}

// Owns one WinHTTP handle and closes it at the end of its scope. It cannot be copied, as two
// owners would close the same handle twice. In fetch the order of declaration makes the request
// close before its connection, and the connection before the session.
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

// Puts WinHTTP's codes into words. The certificate codes share one text here, since the finer
// reasons come from untrustedBecause, which serves only the case of one authority.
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
HttpsAnswer fetch(PCCERT_CONTEXT authority, const std::string& host, const std::string& port, const std::string& target,
                  std::size_t maxBytes, std::chrono::seconds timeLimit, const std::string& userAgent) {
  // The error code is taken as an argument, so it is read before the handles close on return and
  // could change it.
  auto failed = [](DWORD error) { return HttpsAnswer{std::nullopt, reasonOf(error)}; };
  Internet session(::WinHttpOpen(win32::widen(userAgent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failed(::GetLastError());
  // WinHTTP counts in milliseconds, so 30 seconds become 30000. A limit of 0 would mean no limit
  // at all.
  const int limit = static_cast<int>(std::chrono::milliseconds(timeLimit).count());
  ::WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  ::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  // The port must begin with a number that fits 16 bits: stoi throws on other text, and the cast
  // would cut 65979 down to 443.
  Internet connection(
      ::WinHttpConnect(session.get(), win32::widen(host).c_str(), static_cast<INTERNET_PORT>(std::stoi(port)), 0));
  if (!connection) return failed(::GetLastError());
  Internet request(::WinHttpOpenRequest(connection.get(), L"GET", win32::widen(target).c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return failed(::GetLastError());
  // WinHTTP follows redirects unless told not to. With this set, a 302 reaches the status check
  // below and is reported as a failure.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  if (authority != nullptr) {
    // These must be set before sending, because the handshake takes place during the send and
    // would fail there. They are set on this request alone, and never when the system's
    // authorities are used.
    DWORD checkedHere = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                        SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    ::WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &checkedHere, sizeof checkedHere);
  }
  if (::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) == 0) {
    return failed(::GetLastError());
  }
  if (authority != nullptr) {
    // The request, a GET of a public file, carries nothing secret; the
    // answer is not read until the certificate is found good.
    PCCERT_CONTEXT site = nullptr;
    DWORD siteSize = sizeof(void*);  // the option writes a pointer to the certificate
    // The certificate is known once the request has been sent. The context handed out belongs to
    // the caller and is freed before the verdict is looked at, so both outcomes release it.
    if (::WinHttpQueryOption(request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &site, &siteSize) == 0 ||
        site == nullptr) {
      return failed(::GetLastError());
    }
    auto why = untrustedBecause(site, authority, host);
    ::CertFreeCertificateContext(site);
    if (why) return {std::nullopt, "the site's certificate is not trusted (" + *why + ")"};
  }
  if (::WinHttpReceiveResponse(request.get(), nullptr) == 0) return failed(::GetLastError());
  // The number flag makes WinHTTP write a DWORD instead of text; size gives the room and is
  // overwritten with the length written.
  DWORD status = 0, size = sizeof status;
  if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) == 0) {
    return failed(::GetLastError());
  }
  if (status != 200) {
    std::wstring text(256, L'\0');
    // Sizes are in bytes both ways: 256 characters give 512, and "Not Found" comes back as 18, or
    // 9 characters. If the text does not fit, the query fails and the reason holds the number
    // alone.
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
    // Nothing more available means the end of the answer.
    if (available == 0) break;
    // Checked before the body grows: with maxBytes 100 and 90 bytes held, 10 more are taken and 20
    // more are refused unread.
    if (body.size() + available > maxBytes) return {std::nullopt, "it is larger than expected"};
    std::size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (::WinHttpReadData(request.get(), body.data() + at, available, &read) == 0) return failed(::GetLastError());
    // A read may yield less than was announced as available, so the unused tail is cut off before
    // the next round appends.
    body.resize(at + read);
  }
  DWORD announced = 0;
  // The status query has written to size, so it is set again.
  size = sizeof announced;
  // An answer without a Content-Length, such as a chunked one, fails this query and skips the
  // comparison. With 1000 announced and 600 received, the body is dropped as incomplete.
  if (::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &size, WINHTTP_NO_HEADER_INDEX) != 0 &&
      announced != body.size()) {
    return {std::nullopt, "the transfer ended early"};
  }
  return {std::move(body), {}};
}

}  // namespace

asio::awaitable<HttpsAnswer> getOverHttps(const HttpsTrust& trust, std::string host, std::string port,
                                          std::string target, std::size_t maxBytes, std::chrono::seconds timeLimit,
                                          std::string userAgent) {
  // WinHTTP's calls block: the download runs on a thread of its own, which
  // its own time limits end, and tells the event loop when it is done.
  auto executor = co_await asio::this_coro::executor;
  // A timer that does not run out in practice, used as a signal: cancelling it wakes the
  // coroutine.
  auto done = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  // Shared with the thread, so that it can still write its answer if the coroutine is destroyed
  // first.
  auto answer = std::make_shared<HttpsAnswer>();
  // A copy of the pointer keeps the certificate alive for the thread, whatever becomes of the
  // trust. The lambda copies the strings for the same reason.
  std::shared_ptr<const CERT_CONTEXT> authority = trust.state().authority;
  std::thread([=] {
    *answer = fetch(authority.get(), host, port, target, maxBytes, timeLimit, userAgent);
    // Posted, not called from the thread, as a timer must not be used by two threads at once. On
    // an event loop run by one thread, the cancel also cannot come before the coroutine waits,
    // when it would wake nothing.
    asio::post(executor, [done] { done->cancel(); });
  }).detach();
  // Being cancelled is the normal way to wake; taking the error here keeps the await from throwing
  // it.
  boost::system::error_code woken;
  co_await done->async_wait(asio::redirect_error(asio::use_awaitable, woken));
  co_return std::move(*answer);
}

}  // namespace marrowgate::platform
