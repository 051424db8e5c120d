// Writing Boost.JSON values as text in the exact forms the system stores:
// compact, or pretty-printed with a fixed number of spaces per level.
#pragma once

#include <boost/json/value.hpp>

#include <string>

namespace marrowgate::util {

// indent 0 writes compact JSON with no white space at all. A positive indent
// puts each member and element on its own line, indented that many spaces
// per level, with ": " between a key and its value; empty arrays and objects
// are written [] and {}. No line end follows the last character.
//
// Floating-point numbers are written in their shortest form that reads back
// to the same double, always with a decimal point or an exponent, so 1.0
// stays 1.0 and 5e-324 stays 5e-324 (exponents carry no plus sign).
std::string writeJson(const boost::json::value& value, int indent = 0);
void appendJson(std::string& out, const boost::json::value& value, int indent = 0);

// The text of one double as writeJson writes it.
std::string formatDouble(double number);

}  // namespace marrowgate::util
