// SPDX-License-Identifier: MIT
// The terminal's bytes as they arrive over a link of any speed, turned into
// the decoder's keys, mouse reports and pastes. Over ssh, a VPN or from a
// loaded host a key's sequence comes in pieces with gaps between them; the
// reader waits for the rest as long as the escape delay allows, counted
// from the moment the first piece was seen, and decodes the pieces as one
// whatever their timing within it. Only when the delay has passed is an Esc
// alone the Esc key (and a sequence cut short dropped).
//
// What comes after the delay and can only be the rest of a sequence (after
// a lone Esc: "[" or "O" with a sequence's parameters and final byte; after
// a dropped "Esc [": the parameters and final byte) is dropped too, for a
// while after, so that it never acts as letters.
//
// Between the marks of a bracketed paste every byte is text: the paste is
// given whole, as its code page 437 characters without control characters.
//
// The clock is the caller's: the reader is told the time with each call.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/input_decoder.h"

namespace oak::console {

class KeyReader {
 public:
  using Clock = std::chrono::steady_clock;

  // Long enough for the gaps of a slow link, short enough that Esc acts
  // at once to the user.
  static constexpr int kDefaultEscapeDelayMs = 300;
  // How long after a lone Esc the rest of its sequence is still refused.
  static constexpr int kTailGuardMs = 1500;
  // A paste whose closing mark never comes ends when nothing more has come
  // for this long.
  static constexpr int kPasteIdleMs = 1000;
  // The most characters a paste keeps; the rest is left out.
  static constexpr std::size_t kLongestPaste = 1024;

  KeyReader(InputDecoder decoder, int escapeDelayMs);

  void Append(std::string_view bytes, Clock::time_point now);
  // The next thing decoded, or nothing while what is pending may still be
  // the front of a longer sequence (or of a paste).
  std::optional<DecodedInput> Next(Clock::time_point now);
  // Milliseconds until Next may decide about what waits; -1 when nothing does.
  int MillisecondsToDecision(Clock::time_point now) const;
  std::size_t pendingSize() const { return pending_.size(); }
  // Forgets every byte read and every wait (the user was away: a suspend).
  void Clear();

 private:
  std::optional<DecodedInput> NextInPaste(Clock::time_point now);
  // The rest of a cut sequence, dropped; nothing when the front is no such
  // rest, or (with waiting set) when it may still become one.
  std::optional<DecodedInput> NextTail(Clock::time_point now, bool& waiting);
  std::optional<DecodedInput> Consume(DecodedInput input, Clock::time_point now);
  bool Expired(Clock::time_point since, int delayMs, Clock::time_point now) const;

  InputDecoder decoder_;
  int escapeDelayMs_;
  std::string pending_;
  // When the unfinished front of pending_ was first seen.
  std::optional<Clock::time_point> waitingSince_;
  // Bytes that were all there when the delay ran out: decoded as complete.
  std::size_t finalBytes_ = 0;
  // The start of a sequence given up on (a lone Esc, or "Esc [" cut short),
  // and until when its rest is refused.
  std::string cut_;
  Clock::time_point refuseTailUntil_{};
  bool inPaste_ = false;
  std::string paste_;
  bool pasteShortened_ = false;
  Clock::time_point lastPasteByte_{};
};

// The escape delay from the ESCDELAY setting as curses reads it
// (milliseconds); the default when it is unset or not a number, and at
// most ten seconds.
int EscapeDelayMs(const char* setting);

}  // namespace oak::console
