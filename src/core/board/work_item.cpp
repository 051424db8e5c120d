/*
 * Reads and writes work items and makes changed copies of them. fromJson sorts the record's keys
 * into known places and a remainder, fills in defaults and keeps a state name it does not know;
 * write puts all of it back, leaving out optional values that are empty. The with methods,
 * leftDeck and backOnDeck leave the item itself untouched and return a copy, so a caller has to
 * use the result. Deck time runs through three of them: backOnDeck marks its start, leftDeck adds
 * it to waitedSeconds, and runningSince moves the start on by that sum.
 */
#include "core/board/work_item.h"

#include <algorithm>
#include <cmath>

#include "core/base/time_format.h"
#include "core/board/card.h"

namespace marrowgate {

namespace json = boost::json;

// The state's number is the index of its name, so WorkState and kWorkStateNames must keep the same
// order: queued is 0 and gives "queued".
std::string_view nameOf(WorkState state) { return kWorkStateNames[static_cast<std::size_t>(state)]; }

namespace {

// A work item's keys, read in one pass.
constexpr auto kWorkKeyNames = std::to_array<std::string_view>({"id",
                                                                "session",
                                                                "project",
                                                                "title",
                                                                "subtask",
                                                                "progress",
                                                                "started",
                                                                "updated",
                                                                "eta_seconds",
                                                                "eta_at",
                                                                "state",
                                                                "words",
                                                                "flair",
                                                                "start_eta_seconds",
                                                                "start_eta_at",
                                                                "duration_seconds",
                                                                "dismissed_at",
                                                                "after",
                                                                "not_before",
                                                                "waits_on_user",
                                                                "after_card",
                                                                "eta_low_seconds",
                                                                "eta_high_seconds",
                                                                "eta_low_at",
                                                                "kind",
                                                                "on_deck_since",
                                                                "waited_seconds"});
// Each index is worked out from the key's name at compile time, so the order of the list is free.
// A new key needs an entry there, an index here, and a line in both fromJson and write.
constexpr std::size_t kId = placeOf(kWorkKeyNames, "id");
constexpr std::size_t kSession = placeOf(kWorkKeyNames, "session");
constexpr std::size_t kProject = placeOf(kWorkKeyNames, "project");
constexpr std::size_t kTitle = placeOf(kWorkKeyNames, "title");
constexpr std::size_t kSubtask = placeOf(kWorkKeyNames, "subtask");
constexpr std::size_t kProgress = placeOf(kWorkKeyNames, "progress");
constexpr std::size_t kStarted = placeOf(kWorkKeyNames, "started");
constexpr std::size_t kUpdated = placeOf(kWorkKeyNames, "updated");
constexpr std::size_t kEtaSeconds = placeOf(kWorkKeyNames, "eta_seconds");
constexpr std::size_t kEtaAt = placeOf(kWorkKeyNames, "eta_at");
constexpr std::size_t kState = placeOf(kWorkKeyNames, "state");
constexpr std::size_t kWords = placeOf(kWorkKeyNames, "words");
constexpr std::size_t kFlair = placeOf(kWorkKeyNames, "flair");
constexpr std::size_t kStartEtaSeconds = placeOf(kWorkKeyNames, "start_eta_seconds");
constexpr std::size_t kStartEtaAt = placeOf(kWorkKeyNames, "start_eta_at");
constexpr std::size_t kDurationSeconds = placeOf(kWorkKeyNames, "duration_seconds");
constexpr std::size_t kDismissedAt = placeOf(kWorkKeyNames, "dismissed_at");
constexpr std::size_t kAfter = placeOf(kWorkKeyNames, "after");
constexpr std::size_t kNotBefore = placeOf(kWorkKeyNames, "not_before");
constexpr std::size_t kWaitsOnUser = placeOf(kWorkKeyNames, "waits_on_user");
constexpr std::size_t kAfterCard = placeOf(kWorkKeyNames, "after_card");
constexpr std::size_t kEtaLowSeconds = placeOf(kWorkKeyNames, "eta_low_seconds");
constexpr std::size_t kEtaHighSeconds = placeOf(kWorkKeyNames, "eta_high_seconds");
constexpr std::size_t kEtaLowAt = placeOf(kWorkKeyNames, "eta_low_at");
constexpr std::size_t kKind = placeOf(kWorkKeyNames, "kind");
constexpr std::size_t kOnDeckSince = placeOf(kWorkKeyNames, "on_deck_since");
constexpr std::size_t kWaitedSeconds = placeOf(kWorkKeyNames, "waited_seconds");

}  // namespace

std::optional<WorkItem> WorkItem::fromJson(const JsonMap& map) {
  RecordMembers<kWorkKeyNames.size()> members = readMembers(map, kWorkKeyNames);
  const auto& at = members.known;
  auto id = readString(at[kId]);
  if (!id || id->empty()) return std::nullopt;
  WorkItem item;
  item.id = *id;
  item.session = readString(at[kSession]).value_or("");
  item.project = readString(at[kProject]).value_or("");
  item.title = readString(at[kTitle]).value_or("");
  item.subtask = readString(at[kSubtask]).value_or("");
  // Held to the range the field promises: 1.7 becomes 1.0, -0.2 becomes 0.0, and a missing value
  // counts as 0.0.
  item.progress = std::clamp(readDouble(at[kProgress]).value_or(0.0), 0.0, 1.0);
  item.started = readString(at[kStarted]).value_or("");
  item.updated = readString(at[kUpdated]).value_or("");
  item.etaSeconds = readInt(at[kEtaSeconds]);
  item.etaAt = readString(at[kEtaAt]);
  // The raw value is kept beside the parsed one because an unknown name has no WorkState. Such an
  // item runs as running in memory, while keepUnknownName below gets the raw value so that write
  // can put back the name as it was.
  const json::value* rawState = at[kState];
  auto state = readKnownEnum<WorkState>(rawState, kWorkStateNames);
  item.state = state.value_or(WorkState::running);
  item.words = readString(at[kWords]).value_or("");
  item.flair = readFlairList(at[kFlair]);
  item.startEtaSeconds = readInt(at[kStartEtaSeconds]);
  item.startEtaAt = readString(at[kStartEtaAt]);
  item.durationSeconds = readInt(at[kDurationSeconds]);
  item.dismissedAt = readString(at[kDismissedAt]);
  item.after = readStrings(at[kAfter]);
  item.notBefore = readString(at[kNotBefore]);
  const json::value* waits = at[kWaitsOnUser];
  // Only a JSON true counts; a missing key, the number 1 or the text "true" all read as false.
  item.waitsOnUser = waits != nullptr && waits->is_bool() && waits->get_bool();
  item.afterCard = readString(at[kAfterCard]);
  item.etaLowSeconds = readInt(at[kEtaLowSeconds]);
  item.etaHighSeconds = readInt(at[kEtaHighSeconds]);
  item.etaLowAt = readString(at[kEtaLowAt]);
  item.kind = readString(at[kKind]);
  item.onDeckSince = readString(at[kOnDeckSince]);
  // A negative count gets through here; runningSince treats it as 0 and write leaves it out.
  item.waitedSeconds = readInt(at[kWaitedSeconds]).value_or(0);
  item.extra = keepUnknownName(std::move(members.extra), "state", state, rawState);
  return item;
}

void WorkItem::write(util::JsonTextWriter& w) const {
  auto integer = [&](std::string_view name, const std::optional<std::int64_t>& value) {
    if (!value) return;
    w.key(name);
    w.integer(*value);
  };
  auto text = [&](std::string_view name, const std::optional<std::string>& value) {
    if (value) w.field(name, *value);
  };
  w.beginObject();
  // The extra keys go first and may include "state"; the test further down then skips the field,
  // so the key is not written twice.
  w.members(extra);
  w.field("id", id);
  w.field("session", session);
  w.field("project", project);
  w.field("title", title);
  w.field("subtask", subtask);
  w.key("progress");
  w.number(progress);  // 0.0, 0.25, 1.0
  w.field("started", started);
  w.field("updated", updated);
  integer("eta_seconds", etaSeconds);
  text("eta_at", etaAt);
  // A state this version does not know stays in the extra keys, as it was.
  if (!extra.contains("state")) w.field("state", nameOf(state));
  w.field("words", words);
  if (!flair.empty()) {
    w.key("flair");
    writeFlairList(w, flair);
  }
  integer("start_eta_seconds", startEtaSeconds);
  text("start_eta_at", startEtaAt);
  integer("duration_seconds", durationSeconds);
  text("dismissed_at", dismissedAt);
  if (!after.empty()) {
    w.key("after");
    w.beginArray();
    for (const auto& waitedOn : after) w.string(waitedOn);
    w.endArray();
  }
  text("not_before", notBefore);
  // Written only when true, since a missing key reads back as false.
  if (waitsOnUser) {
    w.key("waits_on_user");
    w.boolean(true);
  }
  text("after_card", afterCard);
  integer("eta_low_seconds", etaLowSeconds);
  integer("eta_high_seconds", etaHighSeconds);
  text("eta_low_at", etaLowAt);
  text("kind", kind);
  text("on_deck_since", onDeckSince);
  // Zero is left out because fromJson fills it in again for a missing key.
  if (waitedSeconds > 0) integer("waited_seconds", waitedSeconds);
  w.endObject();
}

json::object WorkItem::toJson() const { return util::objectOf(*this); }

std::optional<DateTime> WorkItem::runningSince() const {
  auto start = tryParseTime(started);
  // A start that does not parse, such as the "" of a record without one, gives no time at all
  // rather than a made-up one.
  if (!start) return std::nullopt;
  // Started at 10:00 with 600 seconds waited, the item counts from 10:10. The floor of 0 keeps a
  // negative count from moving the start back.
  return start->after(std::max<std::int64_t>(waitedSeconds, 0));
}

WorkItem WorkItem::withState(WorkState next) const {
  WorkItem copy = *this;
  copy.state = next;
  // Without this, write would find the old unknown name in extra, write that and leave out the new
  // state.
  copy.extra.erase("state");
  return copy;
}

WorkItem WorkItem::withEtaRange(std::optional<std::int64_t> low, std::optional<std::int64_t> high,
                                std::optional<std::string> lowAt) const {
  WorkItem copy = *this;
  // The three are replaced together, so an empty argument clears its field rather than keeping the
  // old value.
  copy.etaLowSeconds = low;
  copy.etaHighSeconds = high;
  copy.etaLowAt = std::move(lowAt);
  return copy;
}

WorkItem WorkItem::withChain(std::vector<std::string> nextAfter, std::optional<std::string> nextNotBefore) const {
  WorkItem copy = *this;
  // Both halves of the chain are replaced; an empty list with no time makes isChained false on the
  // copy.
  copy.after = std::move(nextAfter);
  copy.notBefore = std::move(nextNotBefore);
  return copy;
}

WorkItem WorkItem::withUserBlock(std::optional<std::string> nextAfterCard, bool nextWaitsOnUser) const {
  WorkItem copy = *this;
  // Sets both kinds of block at once: passing nothing and false lifts them.
  copy.afterCard = std::move(nextAfterCard);
  copy.waitsOnUser = nextWaitsOnUser;
  return copy;
}

WorkItem WorkItem::leftDeck(std::int64_t seconds) const {
  // Without a deck mark there is no stretch to count, so a second call on the result adds nothing.
  if (!onDeckSince) return *this;
  WorkItem copy = *this;
  copy.onDeckSince.reset();
  // With 300 seconds waited before and 120 now, the copy holds 420. A negative stretch adds
  // nothing, but the deck mark is cleared all the same.
  if (seconds >= 0) copy.waitedSeconds += seconds;
  return copy;
}

WorkItem WorkItem::backOnDeck(const DateTime& now, std::optional<std::int64_t> duration,
                              std::optional<std::string> nextSubtask) const {
  // Going through withState also drops an unknown state name from extra, so the copy is written as
  // "queued".
  WorkItem copy = withState(WorkState::queued);
  copy.updated = formatIsoLocal(now);
  // No new subtask keeps the present one, while no duration clears the old one on the next line.
  if (nextSubtask) copy.subtask = std::move(*nextSubtask);
  copy.durationSeconds = duration;
  // Opens the stretch that leftDeck closes. The waitedSeconds of earlier stretches stay, so
  // several trips to the deck add up.
  copy.onDeckSince = formatIsoLocal(now);
  // From here on, the estimates, the chain and the user block of the earlier run are cleared, so
  // none of them holds back or dates the queued item. Progress and started stay as they were,
  // which is why runningSince has to add the waited time. A new field that describes a single run
  // needs its reset here as well.
  copy.etaSeconds.reset();
  copy.etaAt.reset();
  copy.startEtaSeconds.reset();
  copy.startEtaAt.reset();
  copy.after.clear();
  copy.notBefore.reset();
  copy.waitsOnUser = false;
  copy.afterCard.reset();
  copy.etaLowSeconds.reset();
  copy.etaHighSeconds.reset();
  copy.etaLowAt.reset();
  return copy;
}

}  // namespace marrowgate
