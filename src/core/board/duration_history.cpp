/*
 * Keeps a bounded list of run times for each kind of work and answers with medians over them. The
 * kinds stand in order of their last recording, and both the list of kinds and each sample list
 * drop from the front when full. record leaves its object alone and returns an updated copy, so
 * the caller must keep the result. Entries that cannot be read as a kind are carried through to
 * write.
 */
#include "core/board/duration_history.h"

#include <algorithm>
#include <numeric>

#include "util/text.h"

namespace marrowgate {

namespace json = boost::json;

namespace {

// The size test comes first because end() - count would otherwise point before the start of a
// shorter list.
template <class T>
void keepLast(std::vector<T>& list, std::size_t count) {
  if (list.size() > count) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(count));
}

// Halves away from zero, as every rounding of the board does.
std::int64_t medianOf(std::vector<std::int64_t> values) {
  // Callers must pass at least one value, as an empty list would index before the start.
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  // The sum of two durations may not fit 64 bits; their midpoint always
  // does. std::midpoint rounds down here (towards the smaller); a half goes
  // away from zero.
  std::int64_t low = values[n / 2 - 1], high = values[n / 2];
  // Differing parity means the exact middle is a half. For 3 and 6 the midpoint is 4, raised to 5;
  // for -4 and -1 it is -3, already away from zero.
  std::int64_t middle = std::midpoint(low, high);
  bool half = ((low ^ high) & 1) != 0;
  return half && middle >= 0 ? middle + 1 : middle;
}

}  // namespace

DurationHistory DurationHistory::fromJson(const json::value* value) {
  DurationHistory history;
  if (value == nullptr || !value->is_object()) return history;
  for (const auto& entry : value->get_object()) {
    std::string_view key = entry.key();
    // A key that is too long or a value that is not an array goes to extra_, which does not count
    // towards kMaxKinds.
    if (!entry.value().is_array() || util::utf16Length(key) > kMaxKindLength) {
      history.extra_.emplace(key, entry.value());
      continue;
    }
    std::vector<std::int64_t> samples;
    for (const auto& sample : entry.value().get_array()) {
      auto seconds = readInt(&sample);
      // Negative or unreadable samples are dropped. A kind left with none still keeps its place,
      // so median has to check for an empty list.
      if (seconds && *seconds >= 0) samples.push_back(*seconds);
    }
    keepLast(samples, kMaxSamples);
    history.kinds_.emplace_back(std::string(key), std::move(samples));
  }
  keepLast(history.kinds_, kMaxKinds);
  return history;
}

void DurationHistory::write(util::JsonTextWriter& w) const {
  w.beginObject();
  w.members(extra_);
  for (const auto& [kind, samples] : kinds_) {
    w.key(kind);
    w.beginArray();
    for (std::int64_t sample : samples) w.integer(sample);
    w.endArray();
  }
  w.endObject();
}

json::object DurationHistory::toJson() const { return util::objectOf(*this); }

// Removing the kind and adding it again at the end keeps the order by last use: with 100 kinds
// stored, a new one pushes out the kind that has gone longest without a recording.
DurationHistory DurationHistory::record(std::string_view kind, std::int64_t seconds) const {
  DurationHistory next = *this;
  std::vector<std::int64_t> samples;
  auto found = std::find_if(next.kinds_.begin(), next.kinds_.end(), [&](const Kind& k) { return k.first == kind; });
  if (found != next.kinds_.end()) {
    samples = std::move(found->second);
    next.kinds_.erase(found);
  }
  samples.push_back(seconds);
  keepLast(samples, kMaxSamples);
  next.kinds_.emplace_back(std::string(kind), std::move(samples));
  keepLast(next.kinds_, kMaxKinds);
  return next;
}

// The pointer leads into kinds_ and is valid only while this history lives unchanged.
const std::vector<std::int64_t>* DurationHistory::find(std::string_view kind) const {
  for (const auto& [name, samples] : kinds_) {
    if (name == kind) return &samples;
  }
  return nullptr;
}

std::optional<std::int64_t> DurationHistory::median(std::string_view kind) const {
  const auto* samples = find(kind);
  if (samples == nullptr || samples->empty()) return std::nullopt;
  return medianOf(*samples);
}

std::optional<std::int64_t> DurationHistory::medianRemainder(std::string_view kind, std::int64_t elapsed) const {
  const auto* samples = find(kind);
  if (samples == nullptr) return std::nullopt;
  std::vector<std::int64_t> remainders;
  for (std::int64_t sample : *samples) {
    // The second test matters for a negative elapsed, where the subtraction adds and could
    // overflow. With samples 10, 20 and 40 and 15 elapsed, 10 is left out, the remainders are 5
    // and 25, and the median is 15.
    if (sample >= elapsed && (elapsed >= 0 || sample <= INT64_MAX + elapsed)) remainders.push_back(sample - elapsed);
  }
  if (remainders.empty()) return std::nullopt;
  return medianOf(std::move(remainders));
}

std::size_t DurationHistory::samples(std::string_view kind) const {
  const auto* found = find(kind);
  return found == nullptr ? 0 : found->size();
}

}  // namespace marrowgate
