// SPDX-License-Identifier: MIT
#include "shell/sample_members.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "stats/player_record.h"

namespace oak::shell {
namespace {

// A member record read back by field number, through the record layout.
class Member {
 public:
  // An index past the list makes substr throw, or leaves an empty record when it is exactly the
  // count.
  Member(const std::string& list, int index) : bytes_(list.substr(static_cast<std::size_t>(index) * 62, 62)) {}
  std::string Name() const { return bytes_.substr(0, 16); }
  int Get(int field) const {
    const stats::FieldLayout& layout = stats::LayoutOfField(field);
    // Byte 5 of the layout is offset 0 of a list record, so a firstByte of 21 reads offset 16,
    // just after the name.
    std::size_t at = static_cast<std::size_t>(layout.firstByte - 5);
    auto low = static_cast<std::uint8_t>(bytes_[at]);
    if (layout.width == 1) return low;
    // Low byte first. Both bytes go through uint8_t so that no sign bits spill into the OR; FF FF
    // then reads as -1.
    return static_cast<std::int16_t>(low | (static_cast<std::uint8_t>(bytes_[at + 1]) << 8));
  }

 private:
  std::string bytes_;
};

TEST(SampleMembersTest, CoversEveryCodeWithPlausibleTotals) {
  std::string list = SampleMemberList(kSampleMemberCount);
  ASSERT_EQ(list.size(), 40u * 62u);
  // Indexed by field number, so a field checked here must be below 40.
  std::set<int> seen[40];
  for (int i = 0; i < kSampleMemberCount; ++i) {
    Member m(list, i);
    for (int field : {stats::kSkillLevel, stats::kTeeCode, stats::kSexCode, stats::kPlayerType, stats::kAppearance}) {
      const stats::CodeTable* table = stats::CodeTableFor(field);
      ASSERT_NE(table, nullptr);
      EXPECT_NE(table->FindCode(static_cast<std::int16_t>(m.Get(field))), nullptr) << m.Name() << " field " << field;
      seen[field].insert(m.Get(field));
    }
    int rounds = m.Get(stats::kRoundsPlayed);
    EXPECT_GE(rounds, 0);
    EXPECT_LE(m.Get(stats::kFairwaysHit), m.Get(stats::kFairwayAttempts));
    EXPECT_LE(m.Get(stats::kGreensInRegulation), 18 * rounds);
    // The limits above also hold a player without rounds to zero greens; the averages below would
    // divide by zero.
    if (rounds == 0) continue;
    double score = static_cast<double>(m.Get(stats::kTotalStrokes)) / rounds;
    // Two drives are counted a round, as in ComputeDerivedStats.
    double drive = static_cast<double>(m.Get(stats::kTotalDriveDistance)) / (2 * rounds);
    EXPECT_TRUE(score >= 68 && score <= 100) << m.Name() << " " << score;
    EXPECT_TRUE(drive >= 160 && drive <= 295) << m.Name() << " " << drive;
  }
  for (int field : {stats::kSkillLevel, stats::kTeeCode, stats::kSexCode, stats::kPlayerType, stats::kAppearance}) {
    // The codes seen were checked against the table above, so equal sizes mean that no code of the
    // table is left out.
    EXPECT_EQ(seen[field].size(), stats::CodeTableFor(field)->entries.size()) << "field " << field;
  }
}

TEST(SampleMembersTest, NamesAreDifferentAndFitTheForm) {
  const int count = 10000;
  std::string list = SampleMemberList(count);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = Member(list, i).Name();
    // The first column past the edit width must be blank, so a name running on into it fails.
    EXPECT_EQ(name[stats::kPlayerNameEditWidth], ' ') << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(SampleMemberList(5), SampleMemberList(5));
}

}  // namespace
}  // namespace oak::shell
