// SPDX-License-Identifier: MIT
#include "console/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oak::console {
namespace {

using Kind = DecodedInput::Kind;
using Clock = KeyReader::Clock;

// Plays timed pieces of input to a KeyReader on a simulated clock and compares what comes out, and
// when. Read appends each piece at its millisecond, drains Next and turns the results into short
// strings through Describe, so a whole scenario fits in one table row. No test sleeps, because the
// reader gets its time from the caller. The remaining test checks the parsing of the delay setting
// without a reader.
struct Piece {
  int atMs;  // when the bytes arrive
  std::string bytes;
};

// Both vectors grow together, so items[i] was given at atMs[i].
struct Outcome {
  std::vector<std::string> items;  // as in the decoder's test: "27", "0+80", "drop", "paste:text"
  std::vector<int> atMs;           // when each was given
};

std::string Describe(const DecodedInput& in) {
  switch (in.kind) {
    case Kind::kKey:
      // Keys are written as numbers so that control characters can be read in a failure. The casts
      // keep bytes above 127 positive: 0x82 shows as 130.
      return in.key.size() == 2 && in.key[0] == '\0'
                 ? "0+" + std::to_string(static_cast<unsigned char>(in.key[1]))
                 : std::to_string(static_cast<unsigned char>(in.key[0]));
    case Kind::kPaste: return "paste:" + in.key + (in.shortened ? "*" : "");
    case Kind::kDropped: return "drop";
    // Any other kind still leaves an entry, so an unexpected one fails the comparison instead of
    // vanishing.
    default: return "kind " + std::to_string(static_cast<int>(in.kind));
  }
}

// Runs the reader as the console does, on a clock that moves a millisecond
// at a time: the pieces arrive at their times, and whatever can be decoded
// is taken at once.
Outcome Read(const std::vector<Piece>& pieces, int escapeDelayMs = KeyReader::kDefaultEscapeDelayMs) {
  KeyReader reader(InputDecoder(true), escapeDelayMs);
  const Clock::time_point start{};
  Outcome outcome;
  std::size_t next = 0;
  // Five more seconds outlast the tail guard, the paste idle time and the longest delay in the
  // table, so nothing may still be waiting at the end. The list of pieces must not be empty.
  for (int ms = 0; ms <= pieces.back().atMs + 5000; ++ms) {
    const Clock::time_point now = start + std::chrono::milliseconds(ms);
    // Stops at the first piece not yet due, so the pieces must be listed in order of time.
    for (; next < pieces.size() && pieces[next].atMs <= ms; ++next) reader.Append(pieces[next].bytes, now);
    while (std::optional<DecodedInput> in = reader.Next(now)) {
      outcome.items.push_back(Describe(*in));
      outcome.atMs.push_back(ms);
    }
    // The console sleeps this long when nothing new comes.
    const int wait = reader.MillisecondsToDecision(now);
    // An overdue wait has to be reported as 0; anything below -1 would mean the clamp is gone.
    EXPECT_GE(wait, -1);
  }
  // Bytes left here would be stuck: neither decoded nor dropped after every delay has passed.
  EXPECT_EQ(reader.pendingSize(), 0u);
  return outcome;
}

struct Case {
  const char* what;
  std::vector<Piece> pieces;
  std::vector<std::string> decoded;
  int escapeDelayMs = KeyReader::kDefaultEscapeDelayMs;
};

// Times are chosen around the 300 ms delay and the 1500 ms tail guard. In the row where the delay
// counts from the first piece, "Esc [" is given up at 300, and the "B" at 400 is dropped as its
// rest. A second "[B" comes out as 91 and 66, because a refused rest clears the cut.
TEST(KeyReader, PiecesOfASequenceWithinTheDelayAreOneKeyAndItsRestAfterItIsRefused) {
  const Case cases[] = {
      {"Down whole", {{0, "\x1b[B"}}, {"0+80"}},
      {"Down, 10 ms after Esc", {{0, "\x1b"}, {10, "[B"}}, {"0+80"}},
      {"Down, 150 ms after Esc", {{0, "\x1b"}, {150, "[B"}}, {"0+80"}},
      {"Down, 250 ms after Esc", {{0, "\x1b"}, {250, "[B"}}, {"0+80"}},
      {"Down, split after Esc [", {{0, "\x1b["}, {250, "B"}}, {"0+80"}},
      {"PgDn in three pieces", {{0, "\x1b"}, {120, "[6"}, {240, "~"}}, {"0+81"}},
      {"application Down split after Esc O", {{0, "\x1bO"}, {150, "B"}}, {"0+80"}},
      {"Ctrl+Up split inside its numbers", {{0, "\x1b[1;"}, {200, "5A"}}, {"0+72"}},
      {"F1 of the Linux console", {{0, "\x1b[["}, {200, "A"}}, {"0+59"}},
      {"a UTF-8 letter split", {{0, "\xc3"}, {150, "\xa9"}}, {"130"}},
      {"the delay counts from the first piece", {{0, "\x1b"}, {200, "["}, {400, "B"}}, {"drop", "drop"}},
      {"Esc alone", {{0, "\x1b"}}, {"27"}},
      {"Esc twice at once", {{0, "\x1b\x1b"}}, {"27", "27"}},
      {"Esc, then Down as its own key", {{0, "\x1b"}, {400, "\x1b[B"}}, {"27", "0+80"}},
      {"Esc, then a letter", {{0, "\x1b"}, {400, "x"}}, {"27", "120"}},
      {"the rest of Down after the delay", {{0, "\x1b"}, {400, "[B"}}, {"27", "drop"}},
      {"the rest of PgDn after the delay", {{0, "\x1b"}, {900, "[6~"}}, {"27", "drop"}},
      {"the rest of application Up after the delay", {{0, "\x1b"}, {600, "OA"}}, {"27", "drop"}},
      {"the rest of Ctrl+Up, itself split",
       {{0, "\x1b"}, {400, "[1;"}, {500, "5A"}, {520, "x"}},
       {"27", "drop", "120"}},
      {"the rest after Esc [ was given up", {{0, "\x1b["}, {400, "6~"}, {450, "x"}}, {"drop", "drop", "120"}},
      {"only one rest is refused", {{0, "\x1b"}, {400, "[B"}, {500, "[B"}}, {"27", "drop", "91", "66"}},
      {"long after Esc the letters are letters", {{0, "\x1b"}, {2000, "[B"}}, {"27", "91", "66"}},
      {"a longer delay set", {{0, "\x1b"}, {600, "[B"}}, {"0+80"}, 1000},
      {"a shorter delay set", {{0, "\x1b"}, {60, "[B"}}, {"27", "drop"}, 25},
      {"a paste", {{0, "\x1b[200~Al Abbott\x1b[201~"}}, {"paste:Al Abbott"}},
      {"a paste in pieces, its marks split too",
       {{0, "\x1b[2"}, {100, "00~ab"}, {150, "c\xc3"}, {200, "\xa9\x1b[20"}, {260, "1~x"}},
       {"paste:abc\x82", "120"}},
      {"a paste loses its line ends and keys",
       {{0, "\x1b[200~one\r\ntwo\x1b[B\x03\x1b[201~\r"}},
       {"paste:onetwo[B*", "13"}},
      {"a paste whose end never comes", {{0, "\x1b[200~abc"}, {500, "d"}}, {"paste:abcd"}},
      {"an end mark without a paste", {{0, "\x1b[201~y"}}, {"drop", "121"}},
  };
  for (const Case& c : cases) {
    // The row's name is printed on failure, and EXPECT lets the remaining rows run.
    EXPECT_EQ(Read(c.pieces, c.escapeDelayMs).items, c.decoded) << c.what;
  }
}

// Esc is first seen at 0 and the delay counts as passed at exactly 300, so the upper bound allows
// not one millisecond more.
TEST(KeyReader, EscAloneActsAsSoonAsTheDelayHasPassed) {
  Outcome alone = Read({{0, "\x1b"}});
  ASSERT_EQ(alone.atMs.size(), 1u);
  EXPECT_GE(alone.atMs[0], 200);
  EXPECT_LE(alone.atMs[0], KeyReader::kDefaultEscapeDelayMs);
  // A paste without its end mark ends when nothing more has come for a while.
  Outcome paste = Read({{0, "\x1b[200~abc"}, {700, "d"}});
  ASSERT_EQ(paste.atMs.size(), 1u);
  // The "d" at 700 restarts the idle time, so the paste ends at 1700 and not at 1000.
  EXPECT_EQ(paste.atMs[0], 700 + KeyReader::kPasteIdleMs);
}

// Of 1034 characters 1024 are kept. The star shows that the loss is reported, and the closing mark
// is still found after the limit.
TEST(KeyReader, APasteKeepsItsFirstCharactersOnly) {
  const std::string text(KeyReader::kLongestPaste + 10, 'a');
  Outcome outcome = Read({{0, "\x1b[200~" + text + "\x1b[201~"}});
  EXPECT_EQ(outcome.items,
            std::vector<std::string>{"paste:" + std::string(KeyReader::kLongestPaste, 'a') + "*"});
}

TEST(KeyReader, EscapeDelayIsReadAsCursesReadsIt) {
  struct Setting {
    const char* value;
    int delayMs;
  };
  // Unset, empty, non-numeric and negative settings fall back to 300, while "0" is a valid delay
  // and "99999" is cut to 10000.
  const Setting settings[] = {{nullptr, 300}, {"", 300},    {"25", 25},  {"0", 0},
                              {"1000", 1000}, {"abc", 300}, {"-5", 300}, {"99999", 10000}};
  for (const Setting& s : settings)
    EXPECT_EQ(EscapeDelayMs(s.value), s.delayMs) << (s.value ? s.value : "unset");
}

}  // namespace
}  // namespace oak::console
