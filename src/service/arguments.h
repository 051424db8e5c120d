// Readers of the JSON arguments callers send: each checks one argument's type
// and refuses it with an exact message (a failure of kind invalid).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "core/base/result.h"
#include "core/board/card.h"
#include "core/board/flair.h"
#include "service/card_images.h"

namespace marrowgate {

class Arguments {
 public:
  // With asked, each key looked up is added to it, in order: what a reader
  // of a call's arguments reads, to hold against what its schema says it
  // takes. The keys are the readers' own constants.
  explicit Arguments(const boost::json::object& object, std::vector<std::string_view>* asked = nullptr)
      : object_(object), asked_(asked) {}

  // "Absent" is a missing key or null.
  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optionalString(std::string_view key) const;
  Result<std::optional<std::int64_t>> optionalInt(std::string_view key) const;
  Result<std::optional<double>> optionalNumber(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::optional<bool>> optionalFlag(std::string_view key) const;
  Result<std::optional<std::vector<std::string>>> optionalStrings(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;
  Result<std::optional<std::vector<Flair>>> optionalFlair() const;
  Result<std::vector<Flair>> flair() const;
  Result<std::vector<CardImageSource>> images() const;
  Result<CardDraft> cardDraft() const;

 private:
  const boost::json::value* present(std::string_view key) const;

  const boost::json::object& object_;
  std::vector<std::string_view>* asked_;
};

}  // namespace marrowgate
