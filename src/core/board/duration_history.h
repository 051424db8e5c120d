// How long past work of each kind ran, across every project: the samples
// behind estimates where an agent gave none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "core/base/json_readers.h"
#include "util/json_write.h"

namespace marrowgate {

class DurationHistory {
 public:
  static constexpr std::size_t kMaxSamples = 100;
  static constexpr std::size_t kMaxKinds = 100;
  static constexpr std::size_t kMaxKindLength = 40;

  static DurationHistory fromJson(const boost::json::value* value);
  // The extra entries, then each kind with its samples.
  void write(util::JsonTextWriter& writer) const;
  boost::json::object toJson() const;

  // Appends the seconds to the kind's samples and moves the kind to the end.
  DurationHistory record(std::string_view kind, std::int64_t seconds) const;
  std::optional<std::int64_t> median(std::string_view kind) const;
  // The median of (sample - elapsed) over the samples of at least elapsed.
  std::optional<std::int64_t> medianRemainder(std::string_view kind, std::int64_t elapsed) const;
  std::size_t samples(std::string_view kind) const;
  bool isEmpty() const { return kinds_.empty() && extra_.empty(); }

  using Kind = std::pair<std::string, std::vector<std::int64_t>>;
  const std::vector<Kind>& kinds() const { return kinds_; }

 private:
  const std::vector<std::int64_t>* find(std::string_view kind) const;

  std::vector<Kind> kinds_;  // oldest recorded first
  JsonMap extra_;
};

}  // namespace marrowgate
