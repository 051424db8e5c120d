// Where a JSON value ends in a text, found from its brackets and strings
// alone: quick, for a reader that knows where values begin and leaves their
// checking to a parser. A value that is not JSON may still be given an end.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace marrowgate::util {

// The first position at or after from that is not JSON white space.
std::size_t skipJsonSpace(std::string_view text, std::size_t from);

// The position just past the value that begins at from (an object, an array,
// a string or a bare word such as a number), or nothing when the text ends
// inside it.
std::optional<std::size_t> endOfJsonValue(std::string_view text, std::size_t from);

// The position just past the string whose opening quote is at from, or
// nothing when the text ends inside it.
std::optional<std::size_t> endOfJsonString(std::string_view text, std::size_t from);

}  // namespace marrowgate::util
