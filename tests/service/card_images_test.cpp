/*
 * Tries the copying of a card's images into the store with real files. The tests write their
 * sources into a fresh temporary folder, pass them as one list through copy, and check the result
 * and, where it matters, how many files the images folder holds. A list succeeds or fails as a
 * whole, so that count shows both forgotten temporary files and copies made before a refusal.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "core/base/time_format.h"
#include "platform/texts.h"
#include "service/card_images.h"
#include "system/test_system.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The 18 takes in the literal's closing zero after its 17 written bytes; a larger count would read
// past the array.
const std::string kPng("\x89PNG\r\n\x1a\n-png-body", 18);
const std::string kJpeg("\xFF\xD8\xFF\xE0-jpeg-body");
const std::string kGif("GIF89a-gif-body");

class CardImages : public ::testing::Test {
 protected:
  TempFolder folder;
  const DateTime now = DateTime::now();

  // Folders in the name are made first, as for real/inside.png. Binary mode keeps the line-end
  // bytes of the PNG signature unchanged on systems that translate them.
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = folder / name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string images() const { return folder / "store/images"; }
  Result<std::vector<CardImage>> copy(std::vector<CardImageSource> sources) {
    return copyCardImages(sources, images(), now);
  }
  // Counts every entry, whatever its name. A missing folder is 0, since iterating over it would
  // throw.
  std::size_t filesInImages() const {
    if (!fs::exists(images())) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(images()), fs::directory_iterator()));
  }
};

TEST_F(CardImages, CopiesUnderFreshNamesByContent) {
  // The first and third images have the same bytes and still must get different names.
  auto copied =
      copy({{file("plate.png", kPng), "A plate"}, {file("photo.png", kJpeg), ""}, {file("b.png", kPng), "b"}});
  ASSERT_TRUE(copied.ok()) << copied.failure().message;
  ASSERT_EQ(copied->size(), 3u);
  EXPECT_TRUE(copied.value()[0].file.ends_with(".png"));
  EXPECT_TRUE(copied.value()[1].file.ends_with(".jpg"));  // a JPEG whatever its name says
  EXPECT_NE(copied.value()[0].file, copied.value()[2].file);
  EXPECT_EQ(copied.value()[0].caption, "A plate");
  for (const auto& image : copied.value()) {
    EXPECT_TRUE(CardImage::isImageFile(image.file)) << image.file;
    EXPECT_TRUE(image.file.starts_with("images/" + compactDate(now) + "-"));
  }
  // substr(7) drops the leading "images/", which images() already supplies.
  std::ifstream stored(images() + "/" + copied.value()[1].file.substr(7), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), kJpeg);
  EXPECT_EQ(filesInImages(), 3u);  // no temporary file left
}

TEST_F(CardImages, RefusalsNameTheImageAndWriteNothing) {
  std::string good = file("good.png", kPng);
  fs::create_directories(folder / "real");
  std::string inReal = file("real/inside.png", kPng);
  fs::create_directory(folder / "a-folder.png");
  struct Row {
    std::string path;
    std::string reason;
  };
  std::vector<Row> rows{
      {"relative.png",
       fmt::format("is not an absolute path on a local drive, such as {}", platform::texts::kExampleLocalPath)},
      {folder / "missing.png", "was not found"},
      {folder / "a-folder.png", "is not a file"},
      {file("empty.png", ""), "is empty"},
      {file("gif.png", kGif), "is not a PNG or JPEG file"},
  };
  if (testing::posixSystem()) {  // links anyone can make, and a named pipe
    fs::create_directory_symlink(folder / "real", folder / "linked");
    fs::create_symlink(good, folder / "link.png");
    ASSERT_TRUE(testing::makeNamedPipe(folder / "fifo.png"));
    rows.push_back({folder / "linked/inside.png", "is in a linked folder"});
    rows.push_back({folder / "link.png", "is a link"});
    rows.push_back({folder / "fifo.png", "is not a file"});
  }
  for (const Row& row : rows) {
    // Two good images come first, so the bad one is number 3, counted from 1, and a copy made
    // early would show in the count after the loop.
    auto copied = copy({{good, ""}, {good, ""}, {row.path, ""}});
    ASSERT_FALSE(copied.ok()) << row.path;
    EXPECT_EQ(copied.failure(), Failure::invalid(fmt::format("Image 3 {}.", row.reason)));
  }
  EXPECT_EQ(filesInImages(), 0u);
  // Comes after the count because it stores a file. It also shows that inside.png itself is
  // acceptable, so its refusal through linked/ is due to the link.
  EXPECT_TRUE(copy({{inReal, ""}}).ok());
}

TEST_F(CardImages, SizeLimit) {
  // The padding brings the file to exactly kMaxImageBytes, signature included; one byte more is
  // refused.
  std::string exact = kPng + std::string(kMaxImageBytes - kPng.size(), 'x');
  EXPECT_TRUE(copy({{file("exact.png", exact), ""}}).ok());
  auto over = copy({{file("over.png", exact + "x"), ""}});
  EXPECT_EQ(over.failure().message, "Image 1 is larger than 20 MB.");
}

TEST_F(CardImages, FailedWritesLeaveNothing) {
  std::string good = file("good.png", kPng);
  fs::create_directories(folder / "store");
  // A plain file at the folder's path stops the folder from being made, even for a user whom
  // permissions would not hold back.
  std::ofstream(images()) << "a file where the folder should be";
  auto copied = copy({{good, ""}});
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.failure().kind, FailureKind::io);
  EXPECT_TRUE(copied.failure().message.starts_with("An image could not be copied: ")) << copied.failure().message;
}

}  // namespace
}  // namespace marrowgate
