// Each MCP tool's schema and its reader agree: a call made of every property
// the schema lists, each a value of its type, is read, and the reader looks
// up exactly those keys; without a required one the call is refused, without
// an optional one it is not; and a value of another type is refused by name.
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "server/mcp_tools.h"

namespace marrowgate {
namespace {

namespace json = boost::json;

// A value the property's schema takes.
json::value sampleOf(const json::object& property) {
  if (const json::value* choices = property.if_contains("enum")) return choices->as_array().front();
  if (const json::value* alternatives = property.if_contains("anyOf")) {
    return sampleOf(alternatives->as_array().front().as_object());
  }
  const std::string_view type = property.at("type").as_string();
  if (type == "string") return property.contains("pattern") ? "#7B3FA0" : "x";
  if (type == "integer" || type == "number") {
    const json::value* minimum = property.if_contains("minimum");
    return minimum != nullptr && minimum->to_number<std::int64_t>() > 0 ? *minimum : json::value(1);
  }
  if (type == "boolean") return true;
  if (type == "array") return json::array{sampleOf(property.at("items").as_object())};
  json::object object;
  for (const auto& [key, value] : property.at("properties").as_object()) object[key] = sampleOf(value.as_object());
  return object;
}

// A value of another type than the property's.
json::value wrongFor(const json::object& property) {
  const json::value* type = property.if_contains("type");
  return type != nullptr && type->as_string() == "string" ? json::value(7) : json::value("x");
}

std::set<std::string> askedBy(const McpTool& tool, const json::object& arguments, Result<McpTool::Call>* read) {
  std::vector<std::string_view> asked;
  *read = tool.read(Arguments(arguments, &asked));
  return {asked.begin(), asked.end()};
}

TEST(McpTools, EachSchemaAndItsReaderAgree) {
  for (const McpTool& tool : mcpTools()) {
    SCOPED_TRACE(tool.name);
    const json::object& properties = tool.inputSchema.at("properties").as_object();
    std::set<std::string> required;
    for (const auto& name : tool.inputSchema.at("required").as_array()) required.emplace(name.as_string());

    json::object full;
    std::set<std::string> listed;
    for (const auto& [key, property] : properties) {
      full[key] = sampleOf(property.as_object());
      listed.emplace(key);
    }
    Result<McpTool::Call> read = Failure::io("");
    EXPECT_EQ(askedBy(tool, full, &read), listed) << "the keys the reader looks up are the schema's";
    ASSERT_TRUE(read.ok()) << read.failure().message << " for " << json::serialize(full);

    for (const auto& [key, property] : properties) {
      SCOPED_TRACE(std::string(key));
      json::object without = full;
      without.erase(key);
      askedBy(tool, without, &read);
      EXPECT_EQ(read.ok(), !required.contains(key)) << "required as the schema says";
      if (!read.ok()) {
        EXPECT_NE(read.failure().message.find("\"" + std::string(key) + "\""), std::string::npos);
      }

      json::object wrong = full;
      wrong[key] = wrongFor(property.as_object());
      askedBy(tool, wrong, &read);
      ASSERT_FALSE(read.ok()) << "a value of another type is refused";
      EXPECT_NE(read.failure().message.find("\"" + std::string(key) + "\""), std::string::npos)
          << read.failure().message;
    }
  }
}

}  // namespace
}  // namespace marrowgate
