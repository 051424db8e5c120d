// Replacing a folder all or nothing, with or without a signed manifest, and
// retrying patiently while files are in use.
#include "install/prepared_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/release/file_hash.h"
#include "release_signing.h"
#include "run_loop.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// One target goes through a replacement, a repair, a discard and two failures in turn, so every
// block depends on the files the block before it left behind.
TEST(PreparedFolder, ReplacesAFolderWholeAndRepairsASwapCutShort) {
  TempFolder temp;
  const std::string source = temp / "source", target = temp / "app";
  writeFile(source + "/marrowgate", "new");
  writeFile(source + "/data/a.txt", "a");
  // The link leads to a file outside the source, so following it would bring foreign content into
  // the target.
  fs::create_symlink("/etc/passwd", source + "/link");
  writeFile(target + "/marrowgate", "old");
  writeFile(target + "/stale.txt", "gone with the old folder");

  ASSERT_TRUE(testing::runLoop(replaceFolder(source, target)));
  EXPECT_EQ(readFile(target + "/marrowgate"), "new");
  EXPECT_EQ(readFile(target + "/data/a.txt"), "a");
  // symlink_status looks at the link itself, so a copied link would be noticed even if it pointed
  // at nothing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/link")));  // links are not copied
  EXPECT_FALSE(fs::exists(target + "/stale.txt"));
  EXPECT_FALSE(fs::exists(target + ".old"));
  EXPECT_FALSE(fs::exists(target + ".new"));

  // A swap cut short between its renames: the target is missing, the old
  // folder aside. The next preparation puts it back first.
  fs::rename(target, target + ".old");
  // This leftover must not survive: a preparation has to start from an empty .new folder, or a
  // later swap would install files the source does not have.
  writeFile(target + ".new/half", "of an earlier preparation");
  // No swap runs here, so the target can be read on the next line only because the preparation
  // renamed target.old back.
  ASSERT_TRUE(prepareFolder(source, target));
  EXPECT_EQ(readFile(target + "/marrowgate"), "new");
  EXPECT_FALSE(fs::exists(target + ".new/half"));
  // Dropping the prepared copy also sets up the failing swap further down, which needs the .new
  // folder to be absent.
  discardPreparedFolder(target);
  EXPECT_FALSE(fs::exists(target + ".new"));

  EXPECT_EQ(prepareFolder(temp / "nothing", target).failure(),
            Failure::io("There is no folder " + temp / "nothing" + " to copy."));

  // Nothing prepared: the swap fails and the old folder stays in place.
  auto swapped = testing::runLoop(swapPreparedFolder(target));
  // The failure names the target rather than the missing .new folder, followed by the system's own
  // reason.
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.failure(), Failure::io("Could not replace " + target + ": No such file or directory."));
  EXPECT_EQ(readFile(target + "/marrowgate"), "new");

  // The same half-finished state once more, now repaired by restoreFolderAside without preparing
  // anything.
  fs::rename(target, target + ".old");
  ASSERT_TRUE(restoreFolderAside(target));
  EXPECT_EQ(readFile(target + "/marrowgate"), "new");
}

TEST(PreparedFolder, AListedFolderHoldsExactlyTheManifestsAppFilesAndEveryFileIsChecked) {
  TempFolder temp;
  // Nothing has created the installed folder yet, so the preparation also has to make the parents
  // of app.new.
  const std::string release = temp / "release", app = temp / "installed/app";
  const std::pair<std::string, std::string> files[] = {
      {"app/marrowgate", "window"}, {"app/data/a.txt", "a"}, {"bin/orrin", "programs"}, {"bin/orrin_quietw", "quiet"}};
  testing::ManifestFields fields;
  for (const auto& [path, bytes] : files) {
    writeFile(release + "/" + path, bytes);
    fields.files.push_back({path, sha256Hex(bytes), static_cast<std::int64_t>(bytes.size())});
  }
  writeFile(release + "/app/unlisted.log", "never copied");
  testing::SigningKey key;
  auto manifest = *ReleaseManifest::parse(testing::signedManifest(key, fields));

  ASSERT_TRUE(prepareListedFolder(release, app, manifest));
  EXPECT_EQ(readFile(app + ".new/data/a.txt"), "a");
  EXPECT_FALSE(fs::exists(app + ".new/unlisted.log"));
  ASSERT_TRUE(testing::runLoop(swapPreparedFolder(app)));
  EXPECT_EQ(readFile(app + "/marrowgate"), "window");

  // "Programs" has the same eight bytes in length as "programs", so the size still agrees and the
  // hash has to tell them apart. The file is not even copied into the app folder, yet its mismatch
  // refuses the whole preparation.
  writeFile(release + "/bin/orrin", "Programs");
  auto refused = prepareListedFolder(release, app, manifest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.failure(), Failure::invalid("bin/orrin does not match the signed manifest."));
  EXPECT_FALSE(fs::exists(app + ".new"));
  EXPECT_EQ(readFile(app + "/marrowgate"), "window");  // untouched
}

TEST(RetryPatiently, RetriesOnlyFileFailuresWithGrowingPauses) {
  // Tries one to three fail and the fourth returns its own number, so the result 4 also proves how
  // often the function was called.
  int tries = 0;
  std::vector<long> pauses;
  std::function<boost::asio::awaitable<Result<int>>()> flaky = [&]() -> boost::asio::awaitable<Result<int>> {
    ++tries;
    if (tries < 4) co_return Failure::io("in use");
    co_return tries;
  };
  RetryNotice notice = [&](const Failure& failure, std::chrono::milliseconds pause) {
    EXPECT_EQ(failure.message, "in use");
    pauses.push_back(static_cast<long>(pause.count()));
  };
  EXPECT_EQ(*testing::runLoop(retryPatiently<int>(flaky, notice)), 4);
  // Three failures give three pauses, each twice the one before; the successful fourth try adds
  // none.
  EXPECT_EQ(pauses, (std::vector<long>{100, 200, 400}));

  // Both halves share the counter and the notice's list through reference captures, so they are
  // emptied before the second function runs.
  tries = 0;
  pauses.clear();
  std::function<boost::asio::awaitable<Result<int>>()> refused = [&]() -> boost::asio::awaitable<Result<int>> {
    ++tries;
    co_return Failure::invalid("no");
  };
  // An invalid failure would not change by waiting, so it comes back after a single call and
  // without a notice.
  EXPECT_EQ(testing::runLoop(retryPatiently<int>(refused, notice)).failure(), Failure::invalid("no"));
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(pauses.empty());
}

}  // namespace
}  // namespace marrowgate
