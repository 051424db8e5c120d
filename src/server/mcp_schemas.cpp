/*
 * Builds the JSON Schema fragments that describe tool arguments to a calling model. A few small
 * builders (a string, an integer, a boolean, a list of strings) make the plain shapes, and the
 * named properties fill them with wording and bounds. A tool gathers such fragments under its
 * argument names and passes them to schema(), which closes them into one object. No state is
 * shared: a call returns a fresh object that the caller may move from. Nothing here checks an
 * argument, so a limit written only in a description is advice to the caller.
 */
#include "server/mcp_schemas.h"

#include <string>

#include <fmt/format.h>

#include "platform/texts.h"

namespace marrowgate::mcp_schemas {

namespace json = boost::json;

namespace {

// Starts with a space because it is appended straight after a full sentence; kClears does the
// same.
constexpr std::string_view kFormattingSubset =
    " Newlines show; a small formatting subset works: **bold**, *italic*, `code`, and lines starting \"- \" (bullets) "
    "or \"> \" (muted). Nothing else is formatted: links and HTML show as text.";
constexpr std::string_view kClears = " An empty string clears it.";

}  // namespace

// With an empty description the key is left out altogether, so text() yields just {"type":
// "string"}.
json::object text(std::string_view description) {
  json::object schema{{"type", "string"}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// A bound that is nullopt adds no key, which leaves that side open: integer(0, nullopt, ...) gives
// a minimum of 0 and no maximum. Zero is a real bound here, since the test is on the optional and
// not on its value.
json::object integer(std::optional<int> minimum, std::optional<int> maximum, std::string_view description) {
  json::object schema{{"type", "integer"}};
  if (minimum) schema["minimum"] = *minimum;
  if (maximum) schema["maximum"] = *maximum;
  schema["description"] = description;
  return schema;
}

json::object boolean(std::string_view description) { return {{"type", "boolean"}, {"description", description}}; }

// maxItems limits how many strings the list holds, not their length; without it the list has no
// stated limit.
json::object texts(std::string_view description, std::optional<int> maxItems) {
  json::object schema{{"type", "array"}, {"items", json::object{{"type", "string"}}}};
  if (maxItems) schema["maxItems"] = *maxItems;
  schema["description"] = description;
  return schema;
}

json::object session() { return text("The session id that register returned."); }

// A tag has two accepted forms, a bare string or an object with "text" and perhaps "color", so
// ["Opus", {"text": "build", "color": "#7B3FA0"}] fits. The limit of 4 tags is part of the schema,
// while the 24 characters are stated only in the words.
json::object flair() {
  json::object tag{
      {"type", "object"},
      {"properties",
       json::object{{"text", json::object{{"type", "string"}}},
                    {"color", json::object{{"type", "string"},
                                           {"pattern", "^#[0-9A-Fa-f]{6}$"},
                                           {"description", "The color of the chip, #RRGGBB, such as #7B3FA0."}}}}},
      {"required", json::array{"text"}},
      {"additionalProperties", false}};
  return {{"type", "array"},
          {"items", json::object{{"anyOf", json::array{json::object{{"type", "string"}}, std::move(tag)}}}},
          {"maxItems", 4},
          {"description",
           "Up to 4 short tags shown beside the title, such as the model doing the work; each at most 24 characters. "
           "Queued work is already labeled \"On deck\". A tag is its text, or {\"text\": \"Opus\", \"color\": "
           "\"#7B3FA0\"} to pick its color; without a color, the window picks a steady one from the text."}};
}

// The view is turned into a std::string first, because operator+ does not join a std::string and a
// std::string_view in the standards before C++26.
json::object cardWords() { return text(std::string("A few lines for the user.") + std::string(kFormattingSubset)); }
json::object workWords() { return text(std::string("A few lines under the title.") + std::string(kFormattingSubset)); }

// Only "path" is required of an image. The count of 8 is a schema rule; the caption length, the
// file size and the bar on update cards stand only in the descriptions.
json::object images() {
  json::object image{
      {"type", "object"},
      {"properties",
       json::object{{"path", text(fmt::format("The absolute path of a PNG or JPEG file on this machine, such as {}. No "
                                              "network paths.",
                                              platform::texts::kExampleImagePath))},
                    {"caption", text("One line saying what the image shows; at most 300 characters.")}}},
      {"required", json::array{"path"}},
      {"additionalProperties", false}};
  return {
      {"type", "array"},
      {"items", std::move(image)},
      {"maxItems", 8},
      {"description", "Up to 8 images shown under the words, in order, each at most 20 MB. Not on an update card."}};
}

json::object etaSeconds() { return integer(0, std::nullopt, "The estimated seconds left."); }
// Starts at 1, where the single estimate may be 0. That the low and high ends go together is said
// only in words, as a property's own schema cannot speak of its neighbor.
json::object etaLowSeconds() {
  return integer(1, std::nullopt,
                 "The low end of a range, with eta_high_seconds, in place of a single estimate: the seconds left for "
                 "running work, the seconds it takes for queued work. Shown as \"2 to 4 h\".");
}
json::object etaHighSeconds() {
  return integer(1, std::nullopt,
                 "The high end of a range, with eta_low_seconds. What follows this work plans on the high end, and the "
                 "work is past its estimate only beyond it.");
}
// Built by hand rather than through text(), which has no way to set maxLength.
json::object kind() {
  json::object schema{{"type", "string"}, {"maxLength", 40}};
  schema["description"] =
      "What kind of work this is, in a few words, such as \"build\"; the same words across projects. With no estimate "
      "of its own, the work takes one from past runs of the kind, labeled as from history, and finishing it adds to "
      "them. Estimates of its own always win.";
  return schema;
}
json::object startEtaSeconds() {
  return integer(0, std::nullopt, "Queued work: the estimated seconds until it starts.");
}
json::object durationSeconds() {
  return integer(0, std::nullopt, "Queued work: the estimated seconds it takes once begun.");
}
// By the rule told to the caller, items predicted to finish at 14:00 and 15:30 with a not_before
// of 15:00 give a start of 15:30, if that is still ahead. At most 8 ids fit.
json::object after() {
  return texts(
      "Queued work: the ids of the work items, from any session, that this work waits on. Its start is then derived "
      "live from them: the latest of their predicted finishes, now and not_before; start_eta_seconds is ignored.",
      8);
}
// Clearing changes the wording alone: the type stays a plain string in both cases, so the schema
// accepts an empty string either way.
json::object notBefore(bool clearing) {
  std::string description =
      "Queued work: an ISO 8601 time with its offset, such as \"2026-10-15T18:30:00-04:00\", before which it does "
      "not start.";
  if (clearing) description += kClears;
  return text(description);
}
json::object waitsOnUser() {
  return boolean(
      "Queued work: it is blocked on the user, so it has no predicted start and the window says \"waits on you\". "
      "Add a question card too, and pass false once the block lifts.");
}
json::object afterCard(bool clearing) {
  std::string description =
      "Queued work: the id of a card it waits on. While the card is open, the work has no predicted start and the "
      "window says \"waits on you\"; once the card is acted on, the work follows its other estimates.";
  if (clearing) description += kClears;
  return text(description);
}

// Names in required must match keys in properties, which is not checked here. An empty list still
// writes "required": []. Because additionalProperties is false, an argument that a tool reads but
// does not list here is one a caller keeping to the schema cannot send.
json::object schema(json::object properties, std::initializer_list<std::string_view> required) {
  json::array names;
  for (auto name : required) names.emplace_back(name);
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(names)},
          {"additionalProperties", false}};
}

}  // namespace marrowgate::mcp_schemas
