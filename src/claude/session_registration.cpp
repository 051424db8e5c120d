/*
 * Reads the registration files that describe running or ended sessions, finds the one that belongs
 * to a process or a socket, and deletes those that are out of date. Nothing is kept between calls:
 * readSessionRegistrations reads the folder anew, and the lookups work on the list the caller
 * passes. Files that do not parse are skipped without a word, so pruning leaves them in place too.
 */
#include "claude/session_registration.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/base/json_readers.h"
#include "platform/files.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/socket_peer.h"
#include "util/file_path.h"
#include "util/json_parse.h"

namespace marrowgate::claude {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestRegistration = std::size_t{64} * 1024;
// Counts the folder entries looked at, including those skipped, so it bounds the work and not just
// the result.
constexpr std::size_t kMostRegistrations = 512;

std::optional<SessionRegistration> readRegistration(const std::string& path) {
  std::string bytes;
  platform::FileStamp stamp;
  if (platform::readWholeFile(path, bytes, stamp, kLargestRegistration)) return std::nullopt;
  util::JsonParseResult parsed = util::parseJson(bytes);
  if (!parsed.ok() || !parsed.value.is_object()) return std::nullopt;
  const boost::json::object& object = parsed.value.get_object();
  // A missing value becomes an empty text, so the check below treats absent and empty alike.
  auto text = [&](std::string_view key) { return readString(object.if_contains(key)).value_or(""); };
  SessionRegistration found{path,         text("socket"), text("token"),     text("cwd"),
                            text("name"), text("at"),     text("session_id")};
  if (found.socket.empty() || found.token.empty() || found.name.empty()) return std::nullopt;
  std::string pid = text("claude_pid");
  int value = 0;
  auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  // The whole text must be a positive number in the range of int. "12x", "-5" or an empty text
  // leave claudePid at its default, and the registration still counts.
  if (error == std::errc() && end == pid.data() + pid.size() && value > 0) found.claudePid = value;
  return found;
}

}  // namespace

bool SessionRegistration::ended() const {
  // A known process that no longer runs settles it even if its socket file was left behind;
  // without a known process the socket file alone decides.
  if (claudePid > 0 && !platform::processRuns(claudePid)) return true;
  return !platform::socketFileFacts(socket).exists;
}

std::vector<SessionRegistration> readSessionRegistrations(const std::string& folder) {
  std::vector<SessionRegistration> found;
  std::error_code error;
  fs::directory_iterator entries(util::pathOf(folder), error);
  std::size_t looked = 0;
  // A folder that cannot be opened sets the error and yields an empty list; an error while
  // advancing ends the loop with what was found so far.
  for (; !error && entries != fs::directory_iterator() && looked < kMostRegistrations;
       entries.increment(error), ++looked) {
    const fs::directory_entry& entry = *entries;
    std::error_code kind;
    // The status of the entry itself is taken, so a link to a .json file is not a regular file and
    // is skipped.
    fs::file_status status = entry.symlink_status(kind);
    if (kind || entry.path().extension() != ".json" || !fs::is_regular_file(status)) continue;
    if (auto registration = readRegistration(util::textOf(entry.path()))) found.push_back(std::move(*registration));
  }
  return found;
}

std::optional<SessionRegistration> newestOfProcess(const std::vector<SessionRegistration>& registrations, int pid) {
  const SessionRegistration* newest = nullptr;
  for (const SessionRegistration& registration : registrations) {
    // The times are compared as text, so they must be written in a form that sorts by time. On a
    // tie the earlier one in the list stays.
    if (registration.claudePid == pid && (newest == nullptr || newest->at < registration.at)) newest = &registration;
  }
  if (newest == nullptr) return std::nullopt;
  return *newest;
}

std::optional<SessionRegistration> sessionHoldingSocket(const std::vector<SessionRegistration>& registrations,
                                                        std::uint64_t socket) {
  std::vector<int> looked;
  for (const SessionRegistration& registration : registrations) {
    int pid = registration.claudePid;
    // Several registrations can name one process, so each process is asked only once.
    // Registrations without a known process cannot be matched.
    if (pid <= 0 || std::find(looked.begin(), looked.end(), pid) != looked.end()) continue;
    looked.push_back(pid);
    if (platform::processHoldsSocket(pid, socket)) return newestOfProcess(registrations, pid);
  }
  return std::nullopt;
}

void pruneSessionRegistrations(const std::string& folder, std::string_view keptName, std::string_view keptSocket) {
  for (const SessionRegistration& registration : readSessionRegistrations(folder)) {
    // This check comes first, so the kept registration stays even though its own socket equals
    // keptSocket.
    if (registration.name == keptName) continue;
    // Another registration on the kept socket goes even while its process runs, as the kept one
    // now stands for that socket.
    if (registration.socket == keptSocket || registration.ended()) {
      std::error_code ignored;
      fs::remove(util::pathOf(registration.file), ignored);
    }
  }
}

}  // namespace marrowgate::claude
