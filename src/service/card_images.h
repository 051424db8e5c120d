// Card image intake: local PNG and JPEG files an agent names, checked and
// copied into the store's images folder under fresh names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/result.h"
#include "core/board/card.h"

namespace marrowgate {

struct CardImageSource {
  std::string path;
  std::string caption;
};

inline constexpr std::size_t kMaxImageBytes = 20971520;  // 20 MB

// "png" or "jpg" by the first bytes; nothing for any other kind of file.
std::optional<std::string_view> imageTypeOf(std::string_view bytes);

// A new name for a file of the store's images or shots folders:
// {yyyy}{MM}{dd}-{HH}{mm}{ss}-{16 hex digits}.{type}; nothing when the
// system's random source fails.
std::optional<std::string> freshStoreFileName(const DateTime& now, std::string_view type);

// Reads every image first (the first refusal is the answer and nothing is
// written), then writes each under a fresh name; a failed write removes
// everything written.
Result<std::vector<CardImage>> copyCardImages(const std::vector<CardImageSource>& sources,
                                              const std::string& imagesFolder, const DateTime& now);

// Deletes each file; a missing file or any error is ignored.
void deleteImageFiles(const std::vector<std::string>& files);

}  // namespace marrowgate
