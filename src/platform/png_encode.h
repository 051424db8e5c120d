// Pictures written as PNG files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marrowgate::platform {

// A picture as rows of red, green and blue bytes, top row first.
struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgb;  // width * height * 3 bytes
};

// The PNG file's bytes; nothing when the picture is empty or malformed, or
// the system has no PNG encoder.
std::optional<std::string> encodePng(const RgbPicture& picture);

}  // namespace marrowgate::platform
