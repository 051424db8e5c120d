/*
 * Turns stored JSON into a board and back, and makes the changes to its projects and sessions.
 * Each change is a const method that copies the board, edits the copy and returns it, so the board
 * it was called on stays as it was. Methods that can refuse do so before they copy, and a failure
 * therefore never comes with a half-changed board. Top-level keys the board does not know travel
 * along in extra.
 */
#include "core/board/board.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "core/base/limits.h"
#include "core/base/time_format.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

namespace {

// A missing value or one that is no array gives an empty list. Elements that are not objects, or
// that the record's fromJson turns down, are dropped while the rest keep their order.
template <class Record>
std::vector<Record> readRecords(const json::value* value) {
  std::vector<Record> out;
  if (value == nullptr || !value->is_array()) return out;
  // Records are large: growing the list by doubling would write each one
  // up to twice more into fresh memory.
  out.reserve(value->get_array().size());
  for (const auto& element : value->get_array()) {
    if (!element.is_object()) continue;
    if (auto record = Record::fromJson(element.get_object())) out.push_back(std::move(*record));
  }
  return out;
}

// An empty list is still written, as [], unlike the update notice and the duration history, which
// are left out when there is nothing to tell.
template <class Record>
void writeRecords(util::JsonTextWriter& writer, std::string_view key, const util::SharedList<Record>& records) {
  writer.key(key);
  writer.beginArray();
  for (const auto& record : records) record.write(writer);
  writer.endArray();
}

// For the failure message only: a missing format and a null one both show as null, a text shows
// without quotes, and anything else as its JSON.
std::string formatText(const json::value* format) {
  if (format == nullptr || format->is_null()) return "null";
  if (auto text = readString(format)) return *text;
  return util::writeJson(*format);
}

Failure unknownSession(std::string_view id) {
  return Failure::notFound(fmt::format("No session {} is registered.", id));
}

}  // namespace

Result<Board> Board::fromJson(const json::value& value) {
  if (!value.is_object()) return Failure::unreadable("The store is not a JSON object.");
  const json::object& top = value.get_object();
  const json::value* format = top.if_contains("format");
  // The format is checked before any record is read, and only an exact match goes on.
  if (format == nullptr || !format->is_string() || format->get_string() != kBoardFormat) {
    return Failure::unreadable(fmt::format("The store has an unknown format: {}.", formatText(format)));
  }
  Board board;
  board.projects = readRecords<Project>(top.if_contains("projects"));
  board.sessions = readRecords<Session>(top.if_contains("sessions"));
  board.cards = readRecords<Card>(top.if_contains("cards"));
  board.work = readRecords<WorkItem>(top.if_contains("work"));
  board.screenshots = readRecords<Screenshot>(top.if_contains("screenshots"));
  if (auto notice = readMap(top.if_contains("updating"))) board.updating = UpdateNotice::fromJson(*notice);
  board.durationHistory = DurationHistory::fromJson(top.if_contains("duration_history"));
  // These names must match the keys that write puts out itself. A key left off the list would also
  // land in extra and so be written twice.
  board.extra = unknownKeys(
      top, {"format", "projects", "sessions", "cards", "work", "screenshots", "updating", "duration_history"});
  return board;
}

void Board::write(util::JsonTextWriter& writer) const {
  writer.beginObject();
  writer.members(extra);
  writer.key("format");
  writer.string(kBoardFormat);
  writeRecords(writer, "projects", projects);
  writeRecords(writer, "sessions", sessions);
  writeRecords(writer, "cards", cards);
  writeRecords(writer, "work", work);
  writeRecords(writer, "screenshots", screenshots);
  if (updating) {
    writer.key("updating");
    updating->write(writer);
  }
  if (!durationHistory.isEmpty()) {
    writer.key("duration_history");
    durationHistory.write(writer);
  }
  writer.endObject();
}

// Goes through the text that write makes, so the layout of a board is laid down in one place.
json::object Board::toJson() const {
  std::string text;
  util::JsonTextWriter writer(text, 0);
  write(writer);
  // As deep as a stored board may be: unknown keys are carried however
  // deeply they nest.
  return util::parseJson(text, {}, util::StoredJsonOptions{}.maxDepth).value.as_object();
}

// The pointer leads into this board's own list: it must not be used after that list changes or the
// board is gone.
const Session* Board::session(std::string_view id) const {
  for (const auto& s : sessions) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

const Project* Board::project(std::string_view id) const {
  for (const auto& p : projects) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Project "The Parser" and name "Main Lane" give "parser/main-lane"; spellings with the same slug
// share one id.
std::string Board::sessionIdFor(std::string_view project, std::string_view name) {
  return slug(project) + "/" + slug(name);
}

// Adds the session, and its project if that is new, or renews the one already registered under the
// id.
Result<Board> Board::registerSession(std::string_view sessionId, std::string_view projectText, std::string_view name,
                                     const DateTime& now, std::optional<std::string_view> checkout,
                                     std::optional<std::string_view> color, std::optional<std::int64_t> slots) const {
  if (slots && (*slots < 0 || *slots > 64)) return Failure::invalid("A session has 0 to 64 slots.");
  // Trimming serves this test alone: the texts are stored as they were given.
  if (util::trim(sessionId).empty() || util::trim(projectText).empty() || util::trim(name).empty()) {
    return Failure::invalid("A session needs an id, a project and a name.");
  }
  if (color && !isHexColor(*color)) return Failure::invalid("A color is written \"#RRGGBB\".");
  // An absent checkout passes, and the first text that is too long decides the failure.
  for (auto tooLong : {checkLength("session id", sessionId, 200), checkLength("project", projectText, 100),
                       checkLength("name", name, 100), checkLength("checkout", checkout, 1000)}) {
    if (tooLong) return *tooLong;
  }

  // Projects are matched by slug, so "My App" and "my-app" are one project, which keeps the text
  // it was first given.
  std::string projectId = slug(projectText);
  std::string time = formatIsoLocal(now);
  Board next = *this;

  auto& projectList = next.projects.edit();
  auto existing =
      std::find_if(projectList.begin(), projectList.end(), [&](const Project& p) { return p.id == projectId; });
  if (existing == projectList.end()) {
    projectList.push_back(Project{projectId, std::string(projectText), {}, {}, {}});
    // Taken anew because push_back may move the list and leave the earlier iterator dangling.
    existing = projectList.end() - 1;
  }
  if (checkout) existing->checkout = std::string(*checkout);
  if (color) existing->color = std::string(*color);

  // Zero means no slot count. For a known session 3 sets three, 0 clears the count and an absent
  // value leaves it alone, which is why the update below tests slots and not givenSlots.
  std::optional<std::int64_t> givenSlots = slots && *slots == 0 ? std::nullopt : slots;
  auto& sessionList = next.sessions.edit();
  auto session =
      std::find_if(sessionList.begin(), sessionList.end(), [&](const Session& s) { return s.id == sessionId; });
  if (session == sessionList.end()) {
    Session fresh;
    fresh.id = std::string(sessionId);
    fresh.project = projectId;
    fresh.name = std::string(name);
    fresh.registered = time;
    fresh.seen = time;
    fresh.slots = givenSlots;
    sessionList.push_back(std::move(fresh));
  } else {
    // The time of first registration stays; coming back undoes a goodbye and lifts the mark of
    // held wakes.
    session->project = projectId;
    session->name = std::string(name);
    session->seen = time;
    session->hasLeft = false;
    session->wakesHeldSince.reset();
    if (slots) session->slots = givenSlots;
  }
  return next;
}

// The session stays on the board, marked as having left.
Result<Board> Board::goodbye(std::string_view sessionId, const DateTime& now) const {
  if (session(sessionId) == nullptr) return unknownSession(sessionId);
  Board next = *this;
  for (auto& s : next.sessions.edit()) {
    if (s.id != sessionId) continue;
    s.seen = formatIsoLocal(now);
    s.hasLeft = true;
    s.liveCheck.reset();
    break;
  }
  return next;
}

// Renews only the time the session was last seen. A session that said goodbye is refused, so
// vouching cannot bring it back as touch does.
Result<Board> Board::vouchFor(std::string_view sessionId, const DateTime& now) const {
  const Session* found = session(sessionId);
  if (found == nullptr) return unknownSession(sessionId);
  if (found->hasLeft) return Failure::conflict(fmt::format("Session {} said goodbye.", sessionId));
  Board next = *this;
  for (auto& s : next.sessions.edit()) {
    if (s.id != sessionId) continue;
    s.seen = formatIsoLocal(now);
    break;
  }
  return next;
}

// Counts as a sign of life from the session itself: it undoes a goodbye and ends both a terminal
// wait and held wakes. An unknown id is no failure and gives an unchanged copy.
Board Board::touch(std::string_view sessionId, const DateTime& now) const {
  Board next = *this;
  std::string time = formatIsoLocal(now);
  for (auto& s : next.sessions.edit()) {
    if (s.id != sessionId) continue;
    s.seen = time;
    s.hasLeft = false;
    s.wakesHeldSince.reset();
    s.waitsInTerminal.reset();
    s.waitsInTerminalSince.reset();
  }
  return next;
}

// Sets or, with an absent or empty text, ends the terminal wait of the listed sessions; ids not on
// the board are passed over.
Board Board::waitInTerminal(const std::vector<std::string>& sessionIds, std::optional<std::string> what,
                            const DateTime& now) const {
  Board next = *this;
  // Must come before the comparison below, since the stored text went through the same step.
  if (what) *what = terminalWaitText(*what);
  for (auto& s : next.sessions.edit()) {
    if (std::find(sessionIds.begin(), sessionIds.end(), s.id) == sessionIds.end()) continue;
    if (!what || what->empty()) {
      s.waitsInTerminal.reset();
      s.waitsInTerminalSince.reset();
    } else if (s.waitsInTerminal != what) {
      // Only a different text starts a new wait: the same one told at 14:05 and again at 14:07
      // keeps 14:05.
      s.waitsInTerminal = *what;
      s.waitsInTerminalSince = formatIsoLocal(now);
    }
  }
  return next;
}

// Without a time the mark is lifted from the listed sessions. With one, a session already marked
// keeps its earlier time, so repeated calls still show when the holding began.
Board Board::holdWakes(const std::vector<std::string>& sessionIds, std::optional<DateTime> held) const {
  Board next = *this;
  for (auto& s : next.sessions.edit()) {
    if (std::find(sessionIds.begin(), sessionIds.end(), s.id) == sessionIds.end()) continue;
    if (!held) {
      s.wakesHeldSince.reset();
    } else if (!s.wakesHeldSince) {
      s.wakesHeldSince = formatIsoLocal(*held);
    }
  }
  return next;
}

}  // namespace marrowgate
