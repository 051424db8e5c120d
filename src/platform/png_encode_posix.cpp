// PNG through libpng's simplified writer. libpng is opened when first
// needed, so programs that never write a picture do not load it.
#include "platform/png_encode.h"

#include <dlfcn.h>
#include <png.h>

#include <optional>

namespace marrowgate::platform {

namespace {

struct Libpng {
  decltype(&png_image_write_to_memory) writeToMemory;
  decltype(&png_image_free) free;
};

// The static runs the loading once and keeps its outcome, a failure included, so later calls do
// not try again. The library is never closed, which keeps the function pointers valid.
const Libpng* libpng() {
  static const std::optional<Libpng> loaded = []() -> std::optional<Libpng> {
    void* library = ::dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    Libpng png{};
    png.writeToMemory = reinterpret_cast<decltype(png.writeToMemory)>(::dlsym(library, "png_image_write_to_memory"));
    png.free = reinterpret_cast<decltype(png.free)>(::dlsym(library, "png_image_free"));
    if (png.writeToMemory == nullptr || png.free == nullptr) return std::nullopt;
    return png;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace

std::optional<std::string> encodePng(const RgbPicture& picture) {
  const Libpng* png = libpng();
  if (png == nullptr || picture.width == 0 || picture.height == 0) return std::nullopt;
  // Dividing avoids a product of width, height and 3 that could overflow. The remainder test
  // catches what division rounds away: at width 2 and height 1, 7 bytes still divide to 1 row, but
  // 7 % 6 leaves 1.
  if (picture.rgb.size() / 3 / picture.width != picture.height ||
      picture.rgb.size() % (std::size_t{3} * picture.width) != 0) {
    return std::nullopt;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGB;
  // A row's length in bytes; being positive, it tells libpng that the top row comes first.
  const auto stride = static_cast<png_int_32>(picture.width * 3);
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  if (png->writeToMemory(&image, nullptr, &size, 0, picture.rgb.data(), stride, nullptr) == 0) {
    png->free(&image);
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  bool written = png->writeToMemory(&image, bytes.data(), &size, 0, picture.rgb.data(), stride, nullptr) != 0;
  png->free(&image);
  if (!written) return std::nullopt;
  // The second call sets size to the bytes it wrote, so anything beyond them is cut off.
  bytes.resize(size);
  return bytes;
}

}  // namespace marrowgate::platform
