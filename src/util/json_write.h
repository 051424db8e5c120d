// Writing Boost.JSON values as text in the exact forms the system stores:
// compact, or pretty-printed with a fixed number of spaces per level.
#pragma once

#include <boost/json/value.hpp>

#include "util/json_parse.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// The same for an object or an array as it stands, without making a value
// of it first: that would copy the whole of it.
std::string writeJson(const boost::json::object& object, int indent = 0);
std::string writeJson(const boost::json::array& array, int indent = 0);

// How deeply the value nests: 0 for a scalar, 1 for a flat array or object.
std::size_t depthOf(const boost::json::value& value);
void appendJson(std::string& out, const boost::json::value& value, int indent = 0);

// Writes JSON piece by piece in the same forms as writeJson, so that a large
// document can be written without first being built as one value.
class JsonTextWriter {
 public:
  JsonTextWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The key of the next member of the object being written.
  void key(std::string_view name);
  // A whole value: an array element, or the value of the member just keyed.
  void value(const boost::json::value& value);
  void value(const boost::json::object& object);
  void string(std::string_view text);
  void integer(std::int64_t number);
  void number(double number);  // always with a decimal point or exponent
  void boolean(bool flag);
  void null();
  // A member whose value is a string.
  void field(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void field(std::string_view name, const char* text) { field(name, std::string_view(text)); }
  void field(std::string_view name, const std::string& text) { field(name, std::string_view(text)); }
  // Every member of the object, in order, into the object being written.
  void members(const boost::json::object& object);

 private:
  void open(char bracket);
  void close(char bracket);
  void beforeItem();

  std::string& out_;
  int indent_;
  std::vector<bool> empty_;  // per open level: nothing written in it yet
  bool keyed_ = false;       // a key was written and waits for its value
};

// The JSON object a record's write(JsonTextWriter&) gives, for callers that
// want the record as a value rather than as text.
template <class Record>
boost::json::object objectOf(const Record& record);

// The text of one double as writeJson writes it.
std::string formatDouble(double number);

template <class Record>
boost::json::object objectOf(const Record& record) {
  std::string text;
  JsonTextWriter writer(text, 0);
  record.write(writer);
  return parseJson(text, {}).value.as_object();
}

}  // namespace marrowgate::util
