// The release channel: its rules, its file and the build's definitions.
#include "core/release/release_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "process_run.h"
#include "temp_folder.h"

namespace marrowgate {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// 32 bytes make 43 base64 letters and one "=". The 43 letters hold 258 bits, so the last letter
// has two unused bits, which must be zero.
const std::string kKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPaNiMlrwIaaPcHURo=";

// Gives empty text for a channel that is accepted, so one column of the table below can state both
// outcomes.
std::string failureOf(std::string_view name, std::string_view key, std::string_view site) {
  auto made = ReleaseChannel::make(name, key, site);
  return made ? "" : made.failure().message;
}

// Each refused row spoils one field and leaves the other two good, so the text it expects belongs
// to the rule that refused it.
TEST(ReleaseChannel, MakeChecksSiteThenKeyThenName) {
  const std::string site200 = "https://example.org/" + std::string(180, 'a');
  struct Case {
    std::string name, key, site, failure;
  };
  // A user, a query and a fragment have texts of their own although "@", "?" and "#" are also
  // outside the allowed characters, so those checks must come before the general one. A port of
  // six digits, 443000, gets the general text, while 44300 passes. In the key ending in "p", that
  // letter is 41 (101001) where "o" is 40 (101000): only an unused bit differs.
  const Case cases[] = {
      {"Marrowgate", kKey, site200, ""},
      {"Marrowgate", kKey, site200 + "a", "Its site is longer than 200 characters."},
      {"Marrowgate", kKey, "", "Its site is empty."},
      {"Marrowgate", kKey, "http://example.org", "Its site is not an https address."},
      {"Marrowgate", kKey, "HTTPS://example.org", "Its site is not an https address."},
      {"Marrowgate", kKey, "https://exa mple.org", "Its site may hold only letters, digits and the characters .-_~:/."},
      {"Marrowgate", kKey, "https://me@example.org", "Its site names a user."},
      {"Marrowgate", kKey, "https:///path", "Its site names no host."},
      {"Marrowgate", kKey, "https://example.org/?a=1", "Its site has a query or a fragment."},
      {"Marrowgate", kKey, "https://example.org/#top", "Its site has a query or a fragment."},
      {"Marrowgate", kKey, "https://example.org/a%20b",
       "Its site may hold only letters, digits and the characters .-_~:/."},
      {"Marrowgate", kKey, "https://example.org:44300/releases/", ""},
      {"Marrowgate", kKey, "https://example.org:443000",
       "Its site may hold only letters, digits and the characters .-_~:/."},
      {"Marrowgate", kKey.substr(0, 43), "https://example.org", "Its public_key is not the base64 of 32 bytes."},
      // Decodes to the same 32 bytes, but with unused bits set in its last letter.
      {"Marrowgate", "11qYAYKxCrfVS/7TyWQHOg7hcvPaNiMlrwIaaPcHURp=", "https://example.org",
       "Its public_key is not the base64 of 32 bytes."},
      {"Marrowgate", std::string(43, 'A') + "-", "https://example.org",
       "Its public_key is not the base64 of 32 bytes."},
      {"", kKey, "https://example.org", "Its name is empty."},
      {std::string(40, 'n'), kKey, "https://example.org", ""},
      {std::string(41, 'n'), kKey, "https://example.org", "Its name is longer than 40 characters."},
      {"Nightly 2.x_it's-on", kKey, "https://example.org", ""},
      {" Marrowgate", kKey, "https://example.org",
       "Its name may hold only letters, digits, spaces and .'_-, and must start with a letter or a digit."},
      {".hidden", kKey, "https://example.org",
       "Its name may hold only letters, digits, spaces and .'_-, and must start with a letter or a digit."},
      {"-dash", kKey, "https://example.org",
       "Its name may hold only letters, digits, spaces and .'_-, and must start with a letter or a digit."},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.name, c.key, c.site), c.failure) << c.name << " " << c.site;
  // The closing "/" is dropped when the channel is made, so a site written with or without it
  // gives the same channel.
  EXPECT_EQ(ReleaseChannel::make("M", kKey, "https://example.org/releases/")->site(), "https://example.org/releases");
}

TEST(ReleaseChannel, ParsesItsFileAndWritesItBack) {
  // The site ends in "/" here, so the expectations below also show that the stored one does not.
  const std::string text =
      R"({"format": "marrowgate-channel/1", "name": "Marrowgate", "site": "https://example.org/r/", "public_key": ")" +
      kKey + R"("})";
  auto parsed = ReleaseChannel::parse(text);
  ASSERT_TRUE(parsed && *parsed);
  // The exact text is compared, so the order of the fields, the indent and the final newline are
  // all part of what toJson() promises.
  EXPECT_EQ((*parsed)->toJson(),
            "{\n  \"format\": \"marrowgate-channel/1\",\n  \"name\": \"Marrowgate\",\n  \"site\": "
            "\"https://example.org/r\",\n  \"public_key\": \"" +
                kKey + "\"\n}\n");
  // What toJson() writes must parse back to an equal channel.
  EXPECT_EQ(*ReleaseChannel::parse((*parsed)->toJson()), *parsed);
  // The definitions go site, key, name, which is not the order of the JSON fields, and the vectors
  // compare in order.
  EXPECT_EQ((*parsed)->defines(),
            (std::vector<std::pair<std::string, std::string>>{{"MARROWGATE_RELEASE_SITE", "https://example.org/r"},
                                                              {"MARROWGATE_RELEASE_KEY", kKey},
                                                              {"MARROWGATE_RELEASE_NAME", "Marrowgate"}}));
  // Option, name and value are joined by "=" into a single argument for each definition.
  EXPECT_EQ(channelDefines(*parsed, "--define"),
            (std::vector<std::string>{"--define=MARROWGATE_RELEASE_SITE=https://example.org/r",
                                      "--define=MARROWGATE_RELEASE_KEY=" + kKey,
                                      "--define=MARROWGATE_RELEASE_NAME=Marrowgate"}));
  EXPECT_TRUE(channelDefines(std::nullopt, "--define").empty());

  // Blank text and an empty object mean that there is no channel, which is not a failure. The
  // outer result is therefore good while the optional inside it is empty, and the two checks look
  // at one level each.
  for (const char* none : {"", "  \n\t ", "{}", " {} \n"}) {
    auto empty = ReleaseChannel::parse(none);
    ASSERT_TRUE(empty) << none;
    EXPECT_FALSE(*empty) << none;
  }
  struct Case {
    std::string text, failure;
  };
  // The rows pin the order of the checks. 4097 spaces are refused for length before they could
  // count as blank. An unknown field is reported before the missing ones, and the first in the
  // file is named: "mirror", not "also". A wrong format comes before missing fields, and a missing
  // name before the bad key "k", so the types of the fields are checked ahead of their contents.
  const Case refused[] = {
      {std::string(4097, ' '), "It is longer than 4096 characters."},
      {"{", "It is not JSON."},
      {"[]", "It is not a JSON object."},
      {R"({"format": "marrowgate-channel/1", "mirror": "x", "also": 1})", "It has an unknown field, mirror."},
      {R"({"format": "marrowgate-channel/2"})", "Its format is not marrowgate-channel/1."},
      {R"({"format": "marrowgate-channel/1", "name": "M", "public_key": "k"})", "Its site is not a string."},
      {R"({"format": "marrowgate-channel/1", "site": "https://a.org", "name": "M", "public_key": 5})",
       "Its public_key is not a string."},
      {R"({"format": "marrowgate-channel/1", "site": "https://a.org", "public_key": "k"})",
       "Its name is not a string."},
      {R"({"format": "marrowgate-channel/1", "site": "https://a.org", "public_key": "k", "name": "M"})",
       "Its public_key is not the base64 of 32 bytes."},
  };
  for (const auto& c : refused) {
    auto result = ReleaseChannel::parse(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.failure(), Failure::invalid(c.failure)) << c.text;
  }
}

TEST(ReleaseChannel, ReadsTheCheckoutsFile) {
  TempFolder folder;
  // A folder without the file is a good result with no channel; the star takes the optional out of
  // the result.
  EXPECT_FALSE(*readReleaseChannel(folder.path()));
  const std::string file = folder.path() + "/release-channel.json";
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the next read.
  std::ofstream(file)
      << R"({"format": "marrowgate-channel/1", "name": "M", "site": "https://a.org", "public_key": "x"})";
  auto refused = readReleaseChannel(folder.path());
  ASSERT_FALSE(refused);
  // The reason from parse() stands between the file's path and the advice on what to do, so this
  // text changes when either part does.
  EXPECT_EQ(refused.failure(),
            Failure::invalid(file + " is not a usable release channel. Its public_key is not the base64 of 32 bytes. "
                                    "Fix it, or empty it to build with no update source."));
  // Opening the file again truncates it, leaving one blank line: emptying the file, as the message
  // advises, does give a build with no channel.
  std::ofstream(file) << "\n";
  EXPECT_FALSE(*readReleaseChannel(folder.path()));
}

// Which branch runs depends on how the build was configured. With no site given, the built channel
// must equal the one in the checkout's file, and having none on both sides is a match.
TEST(ReleaseChannel, ThisBuildHasTheChannelItWasGivenOrItsCheckoutNames) {
  const auto& built = builtReleaseChannel();
  if (std::string_view(MARROWGATE_TEST_RELEASE_SITE).empty()) {
    auto named = readReleaseChannel(MARROWGATE_SOURCE_DIR);
    ASSERT_TRUE(named) << named.failure().message;
    EXPECT_EQ(built, *named);
  } else {
    EXPECT_EQ(built, ReleaseChannel::fromDefines(MARROWGATE_TEST_RELEASE_SITE, MARROWGATE_TEST_RELEASE_KEY,
                                                 MARROWGATE_TEST_RELEASE_NAME));
    // A site was given in this branch, so the build has to hold a channel.
    EXPECT_TRUE(built);
  }
}

// Runs the build's own tool as a separate process and checks its exit code, its messages and the
// header it writes. The steps share one folder, so their order matters.
TEST(ReleaseChannel, TheBuildRefusesWhatTheProgramsRefuseWithTheirTexts) {
  TempFolder folder;
  const std::string file = folder.path() + "/release-channel.json", header = folder.path() + "/defines.h";
  // Empty site, key and name stand for nothing given to CMake, and the tool then takes the channel
  // from the file in the folder.
  auto build = [&](std::string site = "", std::string key = "", std::string name = "") {
    return testing::runProcess(MARROWGATE_BUILT_CHANNEL_TOOL, {header, folder.path(), site, key, name});
  };
  const std::string key = "8WFq1589JgurH9SI1OoKqeNShf0vCrIBceF0LzpVdOc=";
  struct Case {
    std::string text, reason;
  };
  // The last row swaps the key's final letter "c" (28, 011100) for "d" (29, 011101). Only an
  // unused bit changes, so the key decodes to the same bytes but is still refused.
  const Case refused[] = {
      {R"({"format": "marrowgate-channel/2", "name": "M", "site": "https://a.org", "public_key": ")" + key + R"("})",
       "Its format is not marrowgate-channel/1."},
      {R"({"format": "marrowgate-channel/1", "name": "M", "site": "https://a.org", "public_key": ")" + key +
           R"(", "mirror": "https://b.org"})",
       "It has an unknown field, mirror."},
      // The same 32 bytes, but not written as their standard base64.
      {R"({"format": "marrowgate-channel/1", "name": "M", "site": "https://a.org", "public_key": ")" +
           key.substr(0, 42) + R"(d="})",
       "Its public_key is not the base64 of 32 bytes."},
  };
  for (const auto& c : refused) {
    testing::writeFile(file, c.text);
    auto made = build();
    EXPECT_EQ(made.exitCode, 1) << c.text;
    EXPECT_EQ(made.err, file + " is not a usable release channel. " + c.reason +
                            " Fix it, or empty it to build with no update source.\n");
    // No accepted run has come before, so the header can only exist if a refused one wrote it. The
    // refusals have to stay ahead of the good builds for this check to mean anything.
    EXPECT_FALSE(fs::exists(header));
  }
  // The folder still holds the last refused file, yet the message speaks of CMake and the empty
  // name: values given to the tool are used in place of the file, and a missing one is not filled
  // in from it.
  auto given = build("https://a.org", key, "");
  EXPECT_EQ(given.exitCode, 1);
  EXPECT_EQ(given.err, "The release channel given to CMake is not usable. Its name is empty.\n");

  testing::writeFile(file, R"({"format": "marrowgate-channel/1", "name": "Ours", "site": "https://a.org/m/", )"
                           R"("public_key": ")" +
                               key + R"("})");
  auto made = build();
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.out, "Release channel: Ours at https://a.org/m\n");
  // Each definition stands inside #ifndef, so a value already defined for the compiler is kept.
  // The site has lost its closing "/" here too.
  EXPECT_EQ(testing::slurp(header),
            "// The release channel of this build, written by built_channel_tool.\n"
            "#ifndef MARROWGATE_RELEASE_SITE\n#define MARROWGATE_RELEASE_SITE \"https://a.org/m\"\n#endif\n"
            "#ifndef MARROWGATE_RELEASE_KEY\n#define MARROWGATE_RELEASE_KEY \"" +
                key +
                "\"\n#endif\n"
                "#ifndef MARROWGATE_RELEASE_NAME\n#define MARROWGATE_RELEASE_NAME \"Ours\"\n#endif\n");
  // With no channel the header is still written, now with its first line alone, so the definitions
  // of the run before do not linger.
  testing::writeFile(file, "{}");
  ASSERT_EQ(build().exitCode, 0);
  EXPECT_EQ(testing::slurp(header), "// The release channel of this build, written by built_channel_tool.\n");
}

}  // namespace
}  // namespace marrowgate
