// The JSON Schemas of the MCP tools' arguments, property by property, as
// the tools share them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include <boost/json/object.hpp>

namespace marrowgate::mcp_schemas {

boost::json::object text(std::string_view description = {});
boost::json::object integer(std::optional<int> minimum, std::optional<int> maximum, std::string_view description);
boost::json::object boolean(std::string_view description);
boost::json::object texts(std::string_view description, std::optional<int> maxItems = std::nullopt);
boost::json::object session();
boost::json::object flair();
boost::json::object cardWords();
boost::json::object workWords();
boost::json::object images();
boost::json::object etaSeconds();
boost::json::object etaLowSeconds();
boost::json::object etaHighSeconds();
boost::json::object kind();
boost::json::object startEtaSeconds();
boost::json::object durationSeconds();
boost::json::object after();
// With clearing, the description adds that an empty string clears it.
boost::json::object notBefore(bool clearing = false);
boost::json::object waitsOnUser();
boost::json::object afterCard(bool clearing = false);

// An object of these properties, the required ones named, no others.
boost::json::object schema(boost::json::object properties, std::initializer_list<std::string_view> required);

}  // namespace marrowgate::mcp_schemas
