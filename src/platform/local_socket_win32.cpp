#include "platform/local_socket.h"

#include <windows.h>

#include "platform/win32_support.h"
#include "platform/win32_users.h"

namespace marrowgate::platform {

// A program's local endpoint here is a named pipe ("\\.\pipe\{name}"), as
// Node.js serves a local path on Windows. A pipe has no file or folder of
// its own: whose it is tells the process that serves it, looked at when
// the message is sent.
SocketFileFacts socketFileFacts(const std::string& path) {
  SocketFileFacts facts;
  const bool pipeName = path.starts_with("\\\\.\\pipe\\") && path.size() > 9;
  // A pipe busy with another client exists all the same.
  facts.exists =
      pipeName && (::WaitNamedPipeW(win32::widen(path).c_str(), 1) != 0 || ::GetLastError() == ERROR_SEM_TIMEOUT);
  facts.isSocket = facts.exists;
  facts.ownedByUser = facts.privateToUser = facts.exists;
  facts.folderIsPlainFolder = facts.folderOwnedByUser = facts.folderPrivateToUser = pipeName;
  return facts;
}

SocketSend sendToLocalSocket(const std::string& path, std::string_view bytes, std::string& error) {
  win32::Handle pipe(::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                   OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe.valid()) {
    DWORD failure = ::GetLastError();
    if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return SocketSend::gone;
    if (failure == ERROR_PIPE_BUSY) return SocketSend::busy;
    error = win32::errorOf(failure).message();
    return SocketSend::failed;
  }
  ULONG server = 0;
  if (::GetNamedPipeServerProcessId(pipe.get(), &server) == 0) {
    error = win32::lastError().message();
    return SocketSend::failed;
  }
  std::optional<bool> ours = win32::runsAsThisUser(server);
  if (!ours) {
    error = "the process that serves the pipe cannot be looked at";
    return SocketSend::failed;
  }
  if (!*ours) return SocketSend::notOurs;
  // Writes that never wait: a pipe without room takes nothing.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  ::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
  DWORD written = 0;
  if (::WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0) {
    DWORD failure = ::GetLastError();
    if (failure == ERROR_NO_DATA || failure == ERROR_BROKEN_PIPE) return SocketSend::gone;
    error = win32::errorOf(failure).message();
    return SocketSend::failed;
  }
  // A short write would leave a cut line, which the peer drops whole when
  // the connection closes.
  if (written != bytes.size()) return SocketSend::busy;
  return SocketSend::sent;
}

}  // namespace marrowgate::platform
