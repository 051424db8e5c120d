// Captures a window of the X display as the board's screenshots do, for the
// window host's tests:
//   x_capture WINDOW_ID OUT.png [RRGGBB]
// writes the PNG and prints its width and height, then, when a colour is
// given, how many pixels are within 24 of it in each channel.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/png_encode.h"
#include "platform/screen_windows.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: x_capture WINDOW_ID OUT.png [RRGGBB]\n");
    return 2;
  }
  marrowgate::platform::WindowLister lister;
  auto picture = lister.picture(std::strtoull(argv[1], nullptr, 0));
  if (!picture) {
    std::fprintf(stderr, "x_capture: no picture of window %s\n", argv[1]);
    return 1;
  }
  auto png = marrowgate::platform::encodePng(*picture);
  if (!png) return 1;
  std::ofstream(argv[2], std::ios::binary) << *png;
  std::printf("%u %u", picture->width, picture->height);
  if (argc > 3) {
    const unsigned long color = std::strtoul(argv[3], nullptr, 16);
    const int wanted[3] = {static_cast<int>(color >> 16 & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                           static_cast<int>(color & 0xFF)};
    std::size_t near = 0;
    for (std::size_t i = 0; i + 2 < picture->rgb.size(); i += 3) {
      bool close = true;
      for (int channel = 0; channel < 3; ++channel) {
        close = close && std::abs(static_cast<unsigned char>(picture->rgb[i + channel]) - wanted[channel]) <= 24;
      }
      near += close ? 1 : 0;
    }
    std::printf(" %zu", near);
  }
  std::printf("\n");
  return 0;
}
