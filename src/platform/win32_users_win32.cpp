/*
 * Tells whether another process runs as this one's user, by reading the user from both tokens and
 * comparing their SIDs.
 */
#include "platform/win32_users.h"

#include "platform/win32_support.h"

namespace marrowgate::platform::win32 {

std::unique_ptr<char[]> userOfProcess(HANDLE process) {
  HANDLE token = nullptr;
  if (::OpenProcessToken(process, TOKEN_QUERY, &token) == 0) return nullptr;
  Handle held(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The call without a buffer fails by design but sets the size needed; 0 means not even that was
  // told.
  if (size == 0) return nullptr;
  // Larger than a TOKEN_USER, since the SID it points to lies in the same buffer.
  auto user = std::make_unique<char[]>(size);
  if (::GetTokenInformation(token, TokenUser, user.get(), size, &size) == 0) return nullptr;
  return user;
}

bool sameUser(const std::unique_ptr<char[]>& a, const std::unique_ptr<char[]>& b) {
  return a && b &&
         ::EqualSid(reinterpret_cast<TOKEN_USER*>(a.get())->User.Sid, reinterpret_cast<TOKEN_USER*>(b.get())->User.Sid);
}

std::optional<bool> runsAsThisUser(DWORD processId) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  // Another user's process cannot be looked into by this one.
  if (!process.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED ? std::optional<bool>(false) : std::nullopt;
  auto theirs = userOfProcess(process.get());
  auto mine = userOfProcess(::GetCurrentProcess());
  // Checked first because sameUser would turn an unreadable token into false.
  if (!theirs || !mine) return std::nullopt;
  return sameUser(theirs, mine);
}

}  // namespace marrowgate::platform::win32
