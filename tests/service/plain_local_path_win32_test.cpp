// Which paths an agent may name for a card's image: absolute on a drive
// letter, plain, never a share, a device, a stream or a name the system
// would read as another.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/local_files.h"

namespace marrowgate {
namespace {

TEST(PlainLocalPath, Cases) {
  // Either slash, either case of the drive letter, doubled and trailing separators and UTF-8 names
  // are all fine. The last three only begin like device names: con-fig, console and com10 are
  // ordinary names.
  for (std::string_view good : {"C:\\Users\\you\\a.png", "c:/Users/x y/\xc3\xa9.png", "D:\\a\\\\b\\", "C:\\con-fig.png",
                                "C:\\console\\a.png", "C:\\com10.png"}) {
    EXPECT_TRUE(platform::isPlainLocalPath(good)) << good;
  }
  // 1003 bytes, plain in every other way, so length alone is the reason to refuse it.
  const std::string tooLong = "C:\\" + std::string(1000, 'a');
  // The explicit string_view gives the list one element type, since tooLong is a string and the
  // rest are literals. C:a.png and \a.png lack a full root. Device names are refused in any case
  // and with an extension, as NUL.png is, and also with a superscript digit, the two bytes after
  // LPT. Windows drops a closing dot or space, so such a name could open another file.
  for (std::string_view bad : {std::string_view("a.png"),
                               std::string_view("\\a.png"),
                               std::string_view("C:a.png"),
                               std::string_view("\\\\server\\share\\a.png"),
                               std::string_view("//server/share/a.png"),
                               std::string_view("\\\\?\\C:\\a.png"),
                               std::string_view("\\\\.\\pipe\\x"),
                               std::string_view("C:\\a\\..\\b.png"),
                               std::string_view("C:\\a\\.\\b.png"),
                               std::string_view("C:\\a.png:hidden"),
                               std::string_view("C:\\con"),
                               std::string_view("C:\\a\\NUL.png"),
                               std::string_view("C:\\a\\com1"),
                               std::string_view("C:\\LPT\xc2\xb2.txt"),
                               std::string_view("C:\\a.png."),
                               std::string_view("C:\\a \\b.png"),
                               std::string_view("C:\\a?.png"),
                               std::string_view("C:\\a*.png"),
                               std::string_view("C:\\a\"b.png"),
                               std::string_view("C:\\a\nb.png"),
                               std::string_view(""),
                               std::string_view(tooLong)}) {
    EXPECT_FALSE(platform::isPlainLocalPath(bad)) << bad;
  }
}

}  // namespace
}  // namespace marrowgate
