/*
 * Checks the limits on text, kinds and flair, then the JSON forms of a flair tag. Checking refuses
 * a bad color, while reading JSON tolerates one and keeps it for writing back.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "core/base/limits.h"
#include "core/board/flair.h"
#include "util/json_write.h"

namespace marrowgate {
namespace {

TEST(Limits, CheckLengthCountsUtf16Units) {
  EXPECT_EQ(checkLength("title", std::nullopt, 1), std::nullopt);
  // This is two units although four bytes in UTF-8. The emoji below is one character but a
  // surrogate pair, so it counts as 2 and breaks a limit of 1.
  EXPECT_EQ(checkLength("title", "éé", 2), std::nullopt);
  EXPECT_EQ(checkLength("title", "😀", 1)->message, "The title is longer than 1 characters.");
  EXPECT_EQ(checkLength("title", "abc", 2)->kind, FailureKind::invalid);
}

TEST(Limits, CheckKind) {
  std::string forty(40, 'k');
  EXPECT_EQ(checkKind(std::nullopt).value(), std::nullopt);
  // Spaces are trimmed before counting, so 44 characters come down to the 40 allowed. A missing
  // kind passes, but a blank one is refused.
  EXPECT_EQ(checkKind("  " + forty + "  ").value(), forty);
  EXPECT_EQ(checkKind(forty + "k").failure().message, "The kind is longer than 40 characters.");
  EXPECT_EQ(checkKind("   ").failure().message, "A kind is one short line.");
  EXPECT_EQ(checkKind("a\nb").failure().message, "A kind is one short line.");
}

TEST(Flair, CheckCleansAndRefuses) {
  auto cleaned = checkFlair({Flair{" Opus ", "#7b3fa0", {}}, Flair{"Build", std::nullopt, {}}});
  ASSERT_TRUE(cleaned.ok());
  EXPECT_EQ(cleaned.value()[0].text, "Opus");
  EXPECT_EQ(cleaned.value()[0].color, "#7B3FA0");

  struct Row {
    std::vector<Flair> flair;
    std::string_view message;
  };
  // In the last row the second tag is both blank and badly colored: its text is checked first.
  for (const Row& row :
       {Row{std::vector<Flair>(5, Flair{"a", {}, {}}), "Flair is at most 4 tags."},
        Row{{Flair{" ", {}, {}}}, "A flair tag is one short line."},
        Row{{Flair{"a\rb", {}, {}}}, "A flair tag is one short line."},
        Row{{Flair{std::string(25, 'x'), {}, {}}}, "The flair tag is longer than 24 characters."},
        Row{{Flair{"ok", "#12345", {}}}, "The flair color \"#12345\" is not #RRGGBB, such as #7B3FA0."},
        Row{{Flair{"ok", {}, {}}, Flair{"", "bad", {}}}, "A flair tag is one short line."}}) {
    EXPECT_EQ(checkFlair(row.flair).failure().message, row.message);
  }
}

TEST(Flair, JsonForms) {
  auto bare = Flair::fromJson(boost::json::value("Build"));
  EXPECT_EQ(util::writeJson(bare->toJson()), R"("Build")");
  auto colored = Flair::fromJson(boost::json::parse(R"({"x":1,"text":"Opus","color":"#7b3fa0"})"));
  EXPECT_EQ(util::writeJson(colored->toJson()), R"({"x":1,"text":"Opus","color":"#7B3FA0"})");
  EXPECT_EQ(colored->textForm(), "Opus=#7B3FA0");
  auto badColor = Flair::fromJson(boost::json::parse(R"({"text":"a","color":"red"})"));
  EXPECT_EQ(badColor->color, std::nullopt);
  // The unusable color stays with the unknown keys, which are written before text, so a rewrite
  // does not lose it.
  EXPECT_EQ(util::writeJson(badColor->toJson()), R"({"color":"red","text":"a"})");
  EXPECT_FALSE(Flair::fromJson(boost::json::parse(R"({"text":3})")));
}

}  // namespace
}  // namespace marrowgate
