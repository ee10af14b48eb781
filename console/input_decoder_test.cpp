// SPDX-License-Identifier: MIT
#include "console/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oak::console {
namespace {

using Kind = DecodedInput::Kind;
using Action = MouseReport::Action;
using namespace std::string_view_literals;

// Everything the bytes decode to, each item as text: a key as its code
// ("27", "0+72"), "drop", "C-c", or a mouse report.
std::vector<std::string> DecodeAll(const InputDecoder& decoder, std::string_view bytes) {
  // Plays both sides of the escape delay: each item is first decoded as if more bytes could come,
  // and only when that gives kIncomplete again as if the delay had passed.
  std::vector<std::string> items;
  while (!bytes.empty()) {
    DecodedInput in = decoder.Decode(bytes, true);
    if (in.kind == Kind::kIncomplete) in = decoder.Decode(bytes, false);
    EXPECT_GT(in.length, 0u);
    // EXPECT_GT records a failure but does not stop the test, so without this break an item of
    // length 0 would loop for ever.
    if (in.length == 0) break;
    switch (in.kind) {
      case Kind::kKey:
        // The size is tested along with the zero byte to tell an extended key from a character.
        // The casts keep codes above 127 positive, such as 133 for F11, where char is signed.
        items.push_back(in.key.size() == 2 && in.key[0] == '\0'
                            ? "0+" + std::to_string(static_cast<unsigned char>(in.key[1]))
                            : std::to_string(static_cast<unsigned char>(in.key[0])));
        break;
      case Kind::kDropped: items.push_back("drop"); break;
      case Kind::kInterrupt: items.push_back("C-c"); break;
      case Kind::kSuspend: items.push_back("C-z"); break;
      case Kind::kPasteStart: items.push_back("paste"); break;
      case Kind::kPasteEnd: items.push_back("paste end"); break;
      case Kind::kPaste: break;
      case Kind::kMouse:
        items.push_back("mouse " + std::to_string(static_cast<int>(in.mouse.action)) + " " +
                        std::to_string(in.mouse.button) + " " + std::to_string(in.mouse.col) + "," +
                        std::to_string(in.mouse.row));
        break;
      case Kind::kIncomplete: break;
    }
    bytes.remove_prefix(in.length);
  }
  return items;
}

// One row of a table test; sentBy is the label printed when the row fails. A plain literal given
// for bytes ends at its first zero byte, so a row can't hold one that way.
struct Case {
  const char* sentBy;
  std::string bytes;
  std::vector<std::string> decoded;
};

// Each case is followed by the letter x, which must come through as itself:
// no sequence may leave a byte behind or take one that is not its own.
TEST(InputDecoder, KeysOfEveryTerminalReadAsTheConsoleKeys) {
  // Modifiers are expected to vanish: in "\x1b[1;5B" the final B makes the decoder ignore the
  // numbers, leaving Down, 0+80. In "\x1b[5;5~" the first number picks the key, PgUp, and the
  // second is ignored.
  const Case cases[] = {
      {"xterm normal cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {"0+72", "0+80", "0+77", "0+75"}},
      {"xterm application cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD", {"0+72", "0+80", "0+77", "0+75"}},
      {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {"0+71", "0+79", "0+71", "0+79"}},
      {"tmux screen Linux PuTTY Home End", "\x1b[1~\x1b[4~", {"0+71", "0+79"}},
      {"rxvt Home End", "\x1b[7~\x1b[8~", {"0+71", "0+79"}},
      {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {"0+82", "0+83", "0+73", "0+81"}},
      {"Shift+Tab", "\x1b[Z", {"0+15"}},
      {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {"0+59", "0+60", "0+61", "0+62"}},
      {"rxvt PuTTY F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {"0+59", "0+60", "0+61", "0+62"}},
      {"Linux console F1-F5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {"0+59", "0+60", "0+61", "0+62", "0+63"}},
      {"F5-F8", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {"0+63", "0+64", "0+65", "0+66"}},
      {"F9-F12", "\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {"0+67", "0+68", "0+133", "0+134"}},
      {"keypad Enter and digits, application mode",
       "\x1bOM\x1bOp\x1bOq\x1bOu\x1bOy",
       {"13", "48", "49", "53", "57"}},
      {"keypad operators, application mode",
       "\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo",
       {"42", "43", "45", "46", "47"}},
      {"xterm Ctrl+Down, Shift+Home, Alt+End", "\x1b[1;5B\x1b[1;2H\x1b[1;3F", {"0+80", "0+71", "0+79"}},
      {"xterm modified ~ keys and F1",
       "\x1b[5;5~\x1b[3;2~\x1b[1;5P\x1b[15;2~",
       {"0+73", "0+83", "0+59", "0+63"}},
      {"old xterm and PuTTY modifiers after O", "\x1bO5A\x1bO2P", {"0+72", "0+59"}},
      {"rxvt Shift and Ctrl arrows", "\x1b[a\x1b[d\x1bOb\x1bOc", {"0+72", "0+75", "0+80", "0+77"}},
      {"rxvt Shift, Ctrl, Ctrl+Shift ~ keys",
       "\x1b[7$\x1b[8^\x1b[5@\x1b[2$",
       {"0+71", "0+79", "0+73", "0+82"}},
      {"rxvt Alt before a sequence", "\x1b\x1b[A\x1b\x1bOH", {"0+72", "0+71"}},
  };
  InputDecoder decoder(true);
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.decoded;
    // 120 is the code of the letter x added to the bytes below.
    expected.push_back("120");
    EXPECT_EQ(DecodeAll(decoder, c.bytes + "x"), expected) << c.sentBy;
  }
}

TEST(InputDecoder, UnknownSequencesAreReadToTheirEndAndDropped) {
  // The two sequences cut short show where a drop must end. In "\x1b[1;\r" the four bytes before
  // the control byte are dropped and the Enter is still read as 13; in "\x1b[1\x1b[A" three bytes
  // go and Up survives. "\x1b[200;1~" is no paste mark because a mark has exactly one number.
  const Case cases[] = {
      {"Alt+x", "\x1bx", {"drop"}},
      {"Alt+é", "\x1b\xc3\xa9", {"drop"}},
      {"Alt+Enter", "\x1b\r", {"drop"}},
      {"CSI with an unknown number", "\x1b[99~\x1b[16~\x1b[25;5~", {"drop", "drop", "drop"}},
      {"keypad 5, normal mode", "\x1b[E\x1b[G\x1b[1;5E", {"drop", "drop", "drop"}},
      {"replies to queries and focus reports",
       "\x1b[?1;2c\x1b[>0;95;0c\x1b[I\x1b[O",
       {"drop", "drop", "drop", "drop"}},
      {"bracketed paste marks", "\x1b[200~\x1b[201~\x1b[200;1~", {"paste", "paste end", "drop"}},
      {"CSI with an intermediate byte", "\x1b[1 q", {"drop"}},
      {"unknown SS3 and Linux console", "\x1bOz\x1b[[Z", {"drop", "drop"}},
      {"CSI cut short by a control byte", "\x1b[1;\r", {"drop", "13"}},
      {"CSI cut short by another sequence", "\x1b[1\x1b[A", {"drop", "0+72"}},
      {"lone Esc, then a letter after the delay", "\x1b", {"27"}},
      {"Esc twice", "\x1b\x1b", {"27", "27"}},
  };
  InputDecoder decoder(true);
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.decoded;
    // No x is added here, since after the lone Esc it would read as Alt+x and be dropped.
    std::vector<std::string> decoded = DecodeAll(decoder, c.bytes);
    EXPECT_EQ(decoded, expected) << c.sentBy;
  }
  // Overlong sequences are dropped whole, with or without their end.
  std::string noise = "\x1b[" + std::string(100, '1');
  // The sequence is 103 bytes long with its final byte, well past the limit of 32, yet it must go
  // as one item so that none of its digits comes out as typed text.
  EXPECT_EQ(DecodeAll(decoder, noise + "~x"), (std::vector<std::string>{"drop", "120"}));
  // With no final byte the 102 bytes are over the limit already, so they are dropped at the first
  // call without waiting for the delay.
  EXPECT_EQ(DecodeAll(decoder, noise), std::vector<std::string>{"drop"});
}

TEST(InputDecoder, WaitsForTheRestOfASequenceButNotBeyondTheDelay) {
  InputDecoder decoder(true);
  // Each start stops at a different point: after an introducer, within the numbers, two bytes
  // short of an X10 mouse report, after the Esc that rxvt puts before a sequence, and within a
  // UTF-8 character.
  for (std::string_view start :
       {"\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\x1b[M\x20", "\x1b[<0;1", "\x1b\x1b[", "\xc3"}) {
    // PrintToString makes the Esc and other control bytes readable in a failure message.
    SCOPED_TRACE(testing::PrintToString(std::string(start)));
    EXPECT_EQ(decoder.Decode(start, true).kind, Kind::kIncomplete);
    DecodedInput late = decoder.Decode(start, false);
    EXPECT_NE(late.kind, Kind::kIncomplete);
    // A sequence that stays unfinished must not fall back to the Esc key, which the user never
    // pressed.
    EXPECT_NE(late.kind, Kind::kKey) << late.key;
    EXPECT_GT(late.length, 0u);
  }
  // Only the delay can tell the Esc key from the start of a sequence. Two of them wait as well,
  // because a "[" or "O" could still follow. Once the delay has passed, just the first is consumed
  // and the second is left for the next call.
  for (std::string_view escs : {"\x1b", "\x1b\x1b"}) {
    EXPECT_EQ(decoder.Decode(escs, true).kind, Kind::kIncomplete);
    DecodedInput esc = decoder.Decode(escs, false);
    EXPECT_EQ(esc.kind, Kind::kKey);
    EXPECT_EQ(esc.key, "\x1b");
    EXPECT_EQ(esc.length, 1u);
  }
}

TEST(InputDecoder, CharactersControlKeysCtrlCAndCtrlZ) {
  InputDecoder utf8(true);
  // Carriage return and line feed each count as Enter, so the pair gives 13 twice. Both backspace
  // codes give 8, while Tab and 0x19 pass through unchanged.
  EXPECT_EQ(DecodeAll(utf8, "a\r\n\b\x7f\t\x19\x1a"),
            (std::vector<std::string>{"97", "13", "13", "8", "8", "9", "25", "C-z"}));
  EXPECT_EQ(DecodeAll(utf8, "\x03"), std::vector<std::string>{"C-c"});
  // é is 130 and ░ 176 in code page 437; € has no place there.
  EXPECT_EQ(DecodeAll(utf8, "\xc3\xa9\xe2\x96\x91\xe2\x82\xac\x00"sv),
            (std::vector<std::string>{"130", "176", "drop", "drop"}));
  // Broken UTF-8 is dropped without taking the byte after it.
  EXPECT_EQ(DecodeAll(utf8, "\xc3x\xff\xe0\x80\x80"),
            (std::vector<std::string>{"drop", "120", "drop", "drop"}));
  // So are the overlong two-byte forms (lead bytes C0 and C1), byte by byte:
  // read as characters, "\xc0\xa9" would be ")" and "\xc1\xbf" Del.
  EXPECT_EQ(DecodeAll(utf8, "\xc0\xa9\xc1\xbfx"),
            (std::vector<std::string>{"drop", "drop", "drop", "drop", "120"}));
  // Without UTF-8 a byte from 0x80 up is a character by itself and isn't converted: 0xE9 stays
  // 233, though in UTF-8 it would start a three-byte character.
  InputDecoder bytes(false);
  EXPECT_EQ(DecodeAll(bytes, "\xe9\x82"), (std::vector<std::string>{"233", "130"}));
}

TEST(InputDecoder, MouseReportsInBothForms) {
  InputDecoder decoder(true);
  // Decodes with more bytes allowed to follow, so a complete report has to be recognised at once,
  // and checks that it is consumed to its last byte.
  auto report = [&](std::string_view bytes) {
    DecodedInput in = decoder.Decode(bytes, true);
    EXPECT_EQ(in.kind, Kind::kMouse);
    EXPECT_EQ(in.length, bytes.size());
    return in.mouse;
  };
  // X10: button, column and row each plus 32, columns and rows from 1.
  EXPECT_EQ(report("\x1b[M\x20\x2b\x26"), (MouseReport{Action::kPress, 0, 10, 5}));
  // 0x22 less 32 is button 2, and 0x21 less 32 is column or row 1, which becomes 0.
  EXPECT_EQ(report("\x1b[M\x22\x21\x21"), (MouseReport{Action::kPress, 2, 0, 0}));
  // 0x23 less 32 is 3, a release that doesn't say which button, hence -1.
  EXPECT_EQ(report("\x1b[M\x23\x2b\x26"), (MouseReport{Action::kRelease, -1, 10, 5}));
  // 0x43 less 32 is 35, movement (32) with 3 in the button bits; movement has to be tested before
  // release, or this would read as one.
  EXPECT_EQ(report("\x1b[M\x43\x2b\x26"), (MouseReport{Action::kMotion, 0, 10, 5}));
  EXPECT_EQ(report("\x1b[M\x60\x2b\x26"), (MouseReport{Action::kWheelUp, 0, 10, 5}));
  // SGR: M presses, m releases; Ctrl (16) does not matter.
  EXPECT_EQ(report("\x1b[<2;11;6M"), (MouseReport{Action::kPress, 2, 10, 5}));
  // 18 is Ctrl (16) plus button 2. Unlike the X10 form, an SGR release names its button.
  EXPECT_EQ(report("\x1b[<18;11;6m"), (MouseReport{Action::kRelease, 2, 10, 5}));
  EXPECT_EQ(report("\x1b[<35;120;40M"), (MouseReport{Action::kMotion, 0, 119, 39}));
  // 65 is the wheel bit (64) plus 1, a step down; the button keeps its default of 0.
  EXPECT_EQ(report("\x1b[<65;1;1M"), (MouseReport{Action::kWheelDown, 0, 0, 0}));
  // A report needs exactly three numbers. Those with two or four are dropped through their M, so
  // no digit leaks out as a key.
  EXPECT_EQ(DecodeAll(decoder, "\x1b[<1;2M\x1b[<1;2;3;4M"), (std::vector<std::string>{"drop", "drop"}));
}

TEST(InputDecoder, SequencesTheTerminalDeclaresComeFirst) {
  InputDecoder decoder(true);
  // The table has this sequence as Home, so reading it as End, 0+79, proves that the declared one
  // wins.
  decoder.AddSequence("\x1b[1~", ExtendedKey(scan::kEnd));
  // Undeclared, these bytes would be a dropped Alt+x followed by the letter y.
  decoder.AddSequence("\x1bxy", ExtendedKey(scan::kF12));
  decoder.AddSequence("\x1b", ExtendedKey(scan::kF1));  // Esc alone stays Esc
  // Ignored for want of an Esc in front, so q still reads as 113 below.
  decoder.AddSequence("q", ExtendedKey(scan::kF1));
  EXPECT_EQ(DecodeAll(decoder, "\x1b[1~\x1bxy\x1b[4~q"),
            (std::vector<std::string>{"0+79", "0+134", "0+79", "113"}));
  // Alt+x would normally be dropped at once, but here it also begins the declared "\x1bxy", so the
  // decoder waits for the delay before giving it up.
  EXPECT_EQ(decoder.Decode("\x1bx", true).kind, Kind::kIncomplete);
  EXPECT_EQ(decoder.Decode("\x1bx", false).kind, Kind::kDropped);
  EXPECT_EQ(decoder.Decode("\x1b", false).key, "\x1b");
}

}  // namespace
}  // namespace oak::console
