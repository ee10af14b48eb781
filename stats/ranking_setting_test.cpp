// SPDX-License-Identifier: MIT
#include "stats/ranking_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/error.h"
#include "platform/files.h"
#include "stats/player_record.h"
#include "stats/test_installation.h"

namespace oak::stats {
namespace {

TEST(MatchChoiceWordTest, TakesAnyCaseAndUniqueBeginnings) {
  const std::vector<std::string> tees = {"Championship", "Pro", "Mens", "Ladies"};
  const std::vector<std::string> mixed = {"Pro", "Professional", "Mens"};
  // Each row holds a pointer to its word list, so that the rows can share the two lists above.
  struct Case {
    const std::vector<std::string>* words;
    const char* typed;
    std::optional<std::string> found;
  } cases[] = {
      {&tees, "Ladies", "Ladies"},
      {&tees, "ladies", "Ladies"},
      {&tees, "LA", "Ladies"},
      {&tees, "c", "Championship"},
      {&tees, "pro", "Pro"},
      {&tees, "x", std::nullopt},
      {&tees, "", std::nullopt},
      {&tees, "Ladiesx", std::nullopt},
      // An exact word wins over the longer words it begins; a beginning of two is no choice.
      {&mixed, "pro", "Pro"},
      {&mixed, "pr", std::nullopt},
      {&mixed, "prof", "Professional"},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchChoiceWord(*c.words, c.typed), c.found) << c.typed;
}

class SeasonBoundTest : public ::testing::Test {
 protected:
  // SeasonBound works in local time, while the seconds expected below are counted in UTC. tzset
  // makes the C library take up the changed variable.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(SeasonBoundTest, DatesRunFromTheStartOfTheFromDayToTheEndOfTheToDay) {
  constexpr ImportTime kMarchFirst = 1772323200;  // 2026-03-01 00:00 UTC
  // The start is exclusive: the last second of 28 February.
  EXPECT_EQ(SeasonBound("2026-03-01", false), kMarchFirst - 1);
  EXPECT_EQ(SeasonBound("2026-03-01", true), kMarchFirst + 86400 - 1);
  // A time runs to the end of its minute, second 59, even as a start.
  EXPECT_EQ(SeasonBound("2026-03-01 10:30", false), kMarchFirst + 10 * 3600 + 30 * 60 + 59);
  // The day after 28 February 2026 is 1 March, so the end of the one is the second before the
  // other.
  EXPECT_EQ(SeasonBound("2026-02-28", true), kMarchFirst - 1);
  // Among these are a day mktime would carry into March, a month of 13, a text of the wrong
  // length, an hour of 24, a wrong separator, a year before 1970 and a letter among the digits.
  for (const char* bad : {"2026-02-30", "2026-13-01", "2026-3-01", "2026-03-01 24:00", "2026-03-01T10:30", "",
                          "yesterday", "1969-12-31", "2026-03-01 10:3x"}) {
    EXPECT_EQ(SeasonBound(bad, false), std::nullopt) << bad;
  }
}

TEST_F(SeasonBoundTest, TheFilterAdmitsTheGroupsByTheirCodesAndDescribesItself) {
  RankingSetting setting;
  EXPECT_EQ(DescribeSetting(setting, " / "), "");
  setting.minRounds = 3;
  // The two empty words leave tee and skill open, so neither the title nor the filter mentions
  // them.
  setting.groups = {"Human", "", "Female", ""};
  EXPECT_EQ(DescribeSetting(setting, " / "), "3+ rounds / Human / Female");
  const RankingFilter filter = FilterOf(setting);
  EXPECT_FALSE(filter.season);
  // Type, tee, sex, skill.
  EXPECT_TRUE(filter.AdmitsGroups({1, 8, 1, 2}));
  // Only the type differs from the admitted player above, and in the next line only the sex: one
  // mismatch is enough to be left out.
  EXPECT_FALSE(filter.AdmitsGroups({0, 8, 1, 2}));
  EXPECT_FALSE(filter.AdmitsGroups({1, 8, 0, 2}));
  // One bound is enough to make a season; the missing end is worded as "now".
  setting.from = "2026-03-01";
  EXPECT_EQ(DescribeSetting(setting, " / "), "2026-03-01 to now / 3+ rounds / Human / Female");
  EXPECT_TRUE(FilterOf(setting).season);
  // No code belongs to this word, so building the filter must fail rather than rank everyone.
  setting.groups[0] = "Robot";
  EXPECT_THROW(FilterOf(setting), oak::RuntimeError);
  EXPECT_EQ(BelowMinimumText(12, 3), "12 below 3 rounds");
  EXPECT_EQ(BelowMinimumText(1, 1), "1 below 1 round");
}

TEST(RankingSettingFileTest, KeepsTheSettingAndPassesOverWhatDoesNotRead) {
  testing::Installation install;
  const defs::DatabaseDefinition& choices = install.record();
  EXPECT_EQ(LoadRankingSetting(choices), RankingSetting());  // no file: everyone, no minimum
  RankingSetting setting;
  setting.minRounds = 5;
  // The empty tee or sex word must survive the file as well, here the third.
  setting.groups = {"Computer", "Ladies", "", "Novice"};
  setting.from = "2026-03-01";
  setting.to = "2026-03-31 18:00";
  SaveRankingSetting(setting);
  EXPECT_EQ(LoadRankingSetting(choices), setting);

  // One line for each way to fail or pass: a negative minimum with a carriage return, an unknown
  // word, two beginnings of a word, an empty value, a text that is no date, a good date, and a
  // line without "=".
  WriteWholeFile(kRankingSettingName,
                 "min-rounds=-4\r\ntype=robot\ntee=lad\nsex=F\nskill=\nfrom=someday\nto=2026-04-01\nnoise\n");
  // Starts from the defaults and not from the setting saved above: a line passed over gives the
  // default, never an earlier value.
  RankingSetting expected;
  expected.groups = {"", "Ladies", "Female", ""};
  expected.to = "2026-04-01";
  EXPECT_EQ(LoadRankingSetting(choices), expected);
}

}  // namespace
}  // namespace oak::stats
