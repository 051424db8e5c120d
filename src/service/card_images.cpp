/*
 * Copies the images named for a card into the store's folder under fresh names. The work has two
 * passes: each source is first read and checked in full, then the copies are written. A bad source
 * therefore costs nothing on disk, and a failed write takes back the copies already made. The file
 * naming and type test are also open to other callers.
 */
#include "service/card_images.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/local_files.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/texts.h"
#include "util/file_path.h"

namespace marrowgate {

namespace {

// The type is a view of a literal returned by imageTypeOf, so it stays valid when the struct is
// moved.
struct ReadImage {
  std::string bytes;
  std::string_view type;
};

std::string notLocalReason() {
  return fmt::format("is not an absolute path on a local drive, such as {}", platform::texts::kExampleLocalPath);
}

// Each reason completes the sentence "Image 2 ...", so it starts with a verb and has no full stop.
// The size is spelled out in the text and has to follow kMaxImageBytes.
std::string reasonOf(platform::LocalFileStatus status) {
  using platform::LocalFileStatus;
  switch (status) {
    case LocalFileStatus::notLocal: return notLocalReason();
    case LocalFileStatus::linkedFolder: return "is in a linked folder";
    case LocalFileStatus::link: return "is a link";
    case LocalFileStatus::notFound: return "was not found";
    case LocalFileStatus::notFile: return "is not a file";
    case LocalFileStatus::empty: return "is empty";
    case LocalFileStatus::tooLarge: return "is larger than 20 MB";
    case LocalFileStatus::ok:
    case LocalFileStatus::unreadable: break;
  }
  return "could not be read";
}

Result<ReadImage> readImage(const CardImageSource& source, std::size_t number) {
  auto refuse = [&](std::string_view reason) { return Failure::invalid(fmt::format("Image {} {}.", number, reason)); };
  // Judged on the path's text before the file is read, so a path of the wrong form is never
  // opened.
  if (!platform::isPlainLocalPath(source.path)) return refuse(notLocalReason());
  platform::LocalFile file = platform::readLocalFile(source.path, kMaxImageBytes);
  if (file.status != platform::LocalFileStatus::ok) return refuse(reasonOf(file.status));
  auto type = imageTypeOf(file.bytes);
  if (!type) return refuse("is not a PNG or JPEG file");
  return ReadImage{std::move(file.bytes), *type};
}

}  // namespace

std::optional<std::string> freshStoreFileName(const DateTime& now, std::string_view type) {
  auto hex = platform::randomText("0123456789abcdef", 16);
  if (!hex) return std::nullopt;
  auto local = now.localFields();
  // Taking away the start of the day leaves the time of day; 09:05:07 becomes 090507 in the name.
  // The 16 random digits keep apart files made within the same second.
  std::chrono::hh_mm_ss clock{
      std::chrono::floor<std::chrono::seconds>(local - std::chrono::floor<std::chrono::days>(local))};
  return fmt::format("{}-{:02}{:02}{:02}-{}.{}", compactDate(now), clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count(), *hex, type);
}

// Goes by the leading bytes, not the file's extension, so a PNG named photo.jpg is stored as png.
std::optional<std::string_view> imageTypeOf(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  return std::nullopt;
}

Result<std::vector<CardImage>> copyCardImages(const std::vector<CardImageSource>& sources,
                                              const std::string& imagesFolder, const DateTime& now) {
  std::vector<ReadImage> images;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Numbered from 1 for the message: the first source is "Image 1".
    auto image = readImage(sources[i], i + 1);
    if (!image) return image.failure();
    images.push_back(std::move(image).value());
  }

  std::vector<std::string> written;
  auto fail = [&](const std::error_code& error) -> Failure {
    deleteImageFiles(written);
    return Failure::io(fmt::format("An image could not be copied: {}.", error.message()));
  };
  std::error_code error = platform::createFolders(imagesFolder);
  if (error) return fail(error);
  std::vector<CardImage> copied;
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto name = freshStoreFileName(now, images[i].type);
    if (!name) return fail(std::make_error_code(std::errc::io_error));
    std::string target = platform::joinPath(imagesFolder, *name);
    // The name is fresh, so its temporary needs no process id.
    platform::AtomicFile file(target, target + ".tmp");
    // A file joins the list only after its commit, so fail deletes finished copies and nothing
    // else.
    if ((error = file.write(images[i].bytes)) || (error = file.commit())) return fail(error);
    written.push_back(target);
    // The record holds a path relative to the store, with a forward slash, not the full target.
    // Images and sources share their order, so the index picks the right caption.
    copied.push_back(CardImage{"images/" + *name, sources[i].caption, {}});
  }
  return copied;
}

void deleteImageFiles(const std::vector<std::string>& files) {
  for (const auto& file : files) {
    std::error_code ignored;
    // The error-code form does not throw on a file that is missing or cannot be deleted, so the
    // rest are still tried.
    std::filesystem::remove(util::pathOf(file), ignored);
  }
}

}  // namespace marrowgate
