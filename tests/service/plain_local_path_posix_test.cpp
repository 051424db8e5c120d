// Which paths an agent may name for a card's image: absolute, plain and on
// a local drive, never a device or the kernel's own files.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/local_files.h"

namespace marrowgate {
namespace {

TEST(PlainLocalPath, Cases) {
  for (std::string_view good : {"/home/you/a.png", "/tmp/x y/é.png", "//tmp/a.png", "/a//b/"}) {
    EXPECT_TRUE(platform::isPlainLocalPath(good)) << good;
  }
  const std::string tooLong = "/" + std::string(1000, 'a');
  for (std::string_view bad :
       {std::string_view("a.png"), std::string_view("./a.png"), std::string_view("/a/../b.png"),
        std::string_view("/a/./b.png"), std::string_view("/dev/stdin"), std::string_view("/proc/self/environ"),
        std::string_view("/sys/kernel"), std::string_view("//proc/self/environ"),
        std::string_view("///sys/kernel/notes"), std::string_view("//dev//stdin"), std::string_view("//proc"),
        std::string_view("/a\nb.png"), std::string_view(""), std::string_view(tooLong)}) {
    EXPECT_FALSE(platform::isPlainLocalPath(bad)) << bad;
  }
  EXPECT_TRUE(platform::isPlainLocalPath("/devices/a.png"));
}

}  // namespace
}  // namespace marrowgate
