#include "core/board/board.h"

#include <fmt/format.h>

#include "core/base/ids.h"
#include "core/base/limits.h"
#include "core/base/time_format.h"
#include "util/json_write.h"
#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

namespace {

// The elements of an array that are objects; anything else reads as empty.
std::vector<JsonMap> readObjects(const json::value* value) {
  std::vector<JsonMap> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : value->get_array()) {
    if (element.is_object()) out.push_back(element.get_object());
  }
  return out;
}

template <class Record>
std::vector<Record> readRecords(const json::value* value) {
  std::vector<Record> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : value->get_array()) {
    if (!element.is_object()) continue;
    if (auto record = Record::fromJson(element.get_object())) out.push_back(std::move(*record));
  }
  return out;
}

template <class Record>
json::array writeRecords(const std::vector<Record>& records) {
  json::array out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(record.toJson());
  return out;
}

json::array writeObjects(const std::vector<JsonMap>& records) {
  return json::array(records.begin(), records.end());
}

std::string formatText(const json::value* format) {
  if (format == nullptr || format->is_null()) return "null";
  if (format->is_string()) return std::string(format->get_string());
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
  if (format == nullptr || !format->is_string() || format->get_string() != kBoardFormat) {
    return Failure::unreadable(fmt::format("The store has an unknown format: {}.", formatText(format)));
  }
  Board board;
  board.projects = readRecords<Project>(top.if_contains("projects"));
  board.sessions = readRecords<Session>(top.if_contains("sessions"));
  board.cards = readObjects(top.if_contains("cards"));
  board.work = readObjects(top.if_contains("work"));
  board.screenshots = readObjects(top.if_contains("screenshots"));
  board.updating = readMap(top.if_contains("updating"));
  board.durationHistory = readMap(top.if_contains("duration_history")).value_or(JsonMap());
  board.extra = unknownKeys(top, {"format", "projects", "sessions", "cards", "work", "screenshots",
                                  "updating", "duration_history"});
  return board;
}

json::object Board::toJson() const {
  json::object out = extra;
  out["format"] = kBoardFormat;
  out["projects"] = writeRecords(projects);
  out["sessions"] = writeRecords(sessions);
  out["cards"] = writeObjects(cards);
  out["work"] = writeObjects(work);
  out["screenshots"] = writeObjects(screenshots);
  if (updating) out["updating"] = *updating;
  if (!durationHistory.empty()) out["duration_history"] = durationHistory;
  return out;
}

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

std::string Board::sessionIdFor(std::string_view project, std::string_view name) {
  return slug(project) + "/" + slug(name);
}

Result<Board> Board::registerSession(std::string_view sessionId, std::string_view projectText,
                                     std::string_view name, const DateTime& now,
                                     std::optional<std::string_view> checkout,
                                     std::optional<std::string_view> color,
                                     std::optional<std::int64_t> slots) const {
  if (slots && (*slots < 0 || *slots > 64)) return Failure::invalid("A session has 0 to 64 slots.");
  if (util::trim(sessionId).empty() || util::trim(projectText).empty() || util::trim(name).empty()) {
    return Failure::invalid("A session needs an id, a project and a name.");
  }
  if (color && !isHexColor(*color)) return Failure::invalid("A color is written \"#RRGGBB\".");
  for (auto tooLong : {checkLength("session id", sessionId, 200), checkLength("project", projectText, 100),
                       checkLength("name", name, 100), checkLength("checkout", checkout, 1000)}) {
    if (tooLong) return *tooLong;
  }

  std::string projectId = slug(projectText);
  std::string time = formatIsoLocal(now);
  Board next = *this;

  auto existing = std::find_if(next.projects.begin(), next.projects.end(),
                               [&](const Project& p) { return p.id == projectId; });
  if (existing == next.projects.end()) {
    next.projects.push_back(Project{projectId, std::string(projectText), {}, {}, {}});
    existing = next.projects.end() - 1;
  }
  if (checkout) existing->checkout = std::string(*checkout);
  if (color) existing->color = std::string(*color);

  std::optional<std::int64_t> givenSlots = slots && *slots == 0 ? std::nullopt : slots;
  auto session = std::find_if(next.sessions.begin(), next.sessions.end(),
                              [&](const Session& s) { return s.id == sessionId; });
  if (session == next.sessions.end()) {
    Session fresh;
    fresh.id = std::string(sessionId);
    fresh.project = projectId;
    fresh.name = std::string(name);
    fresh.registered = time;
    fresh.seen = time;
    fresh.slots = givenSlots;
    next.sessions.push_back(std::move(fresh));
  } else {
    session->project = projectId;
    session->name = std::string(name);
    session->seen = time;
    session->hasLeft = false;
    if (slots) session->slots = givenSlots;
  }
  return next;
}

Result<Board> Board::goodbye(std::string_view sessionId, const DateTime& now) const {
  if (session(sessionId) == nullptr) return unknownSession(sessionId);
  Board next = *this;
  for (auto& s : next.sessions) {
    if (s.id != sessionId) continue;
    s.seen = formatIsoLocal(now);
    s.hasLeft = true;
    s.liveCheck.reset();
    break;
  }
  return next;
}

Result<Board> Board::vouchFor(std::string_view sessionId, const DateTime& now) const {
  const Session* found = session(sessionId);
  if (found == nullptr) return unknownSession(sessionId);
  if (found->hasLeft) return Failure::conflict(fmt::format("Session {} said goodbye.", sessionId));
  Board next = *this;
  for (auto& s : next.sessions) {
    if (s.id != sessionId) continue;
    s.seen = formatIsoLocal(now);
    break;
  }
  return next;
}

Board Board::touch(std::string_view sessionId, const DateTime& now) const {
  Board next = *this;
  std::string time = formatIsoLocal(now);
  for (auto& s : next.sessions) {
    if (s.id != sessionId) continue;
    s.seen = time;
    s.hasLeft = false;
  }
  return next;
}

}  // namespace marrowgate
