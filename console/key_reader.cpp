// SPDX-License-Identifier: MIT
#include "console/key_reader.h"

#include <algorithm>
#include <cstdlib>

namespace oak::console {

namespace {

// Turns bytes into decoded input by holding undecided ones in pending_ until the decoder
// recognises them or time runs out. Append only stores; Next takes one of three paths: an open
// paste, the rest of a sequence already given up on, or ordinary decoding. What Next returns has
// already been removed from pending_. The paths share waitingSince_, finalBytes_ and cut_, so a
// step that takes bytes must also settle these. Callers repeat Next until it returns nothing, then
// sleep no longer than MillisecondsToDecision says.
constexpr std::string_view kPasteEndMark = "\x1b[201~";
constexpr int kLongestEscapeDelayMs = 10000;

// Carries a length but no key. It is returned rather than nothing because nothing tells the caller
// to stop asking, while more input may follow the dropped bytes.
DecodedInput Dropped(std::size_t length) { return {DecodedInput::Kind::kDropped, length, {}, {}}; }

bool IsLoneEsc(const DecodedInput& input) {
  return input.kind == DecodedInput::Kind::kKey && input.length == 1 && input.key == std::string(1, kEsc);
}

}  // namespace

KeyReader::KeyReader(InputDecoder decoder, int escapeDelayMs)
    : decoder_(std::move(decoder)), escapeDelayMs_(escapeDelayMs) {}

// The time matters only inside a paste. The escape delay starts in Next, so Next has to be called
// soon after bytes are appended. An empty append does not prolong a paste.
void KeyReader::Append(std::string_view bytes, Clock::time_point now) {
  pending_.append(bytes);
  if (inPaste_ && !bytes.empty()) lastPasteByte_ = now;
}

// refuseTailUntil_ can stay as it is, since it counts only while cut_ holds something;
// pasteShortened_ is reset when the next paste starts.
void KeyReader::Clear() {
  pending_.clear();
  waitingSince_.reset();
  finalBytes_ = 0;
  cut_.clear();
  inPaste_ = false;
  paste_.clear();
}

bool KeyReader::Expired(Clock::time_point since, int delayMs, Clock::time_point now) const {
  return now - since >= std::chrono::milliseconds(delayMs);
}

int KeyReader::MillisecondsToDecision(Clock::time_point now) const {
  std::optional<Clock::time_point> since = waitingSince_;
  int delay = escapeDelayMs_;
  // An open paste is ended by its own idle time, counted from its latest bytes, and the escape
  // delay plays no part.
  if (inPaste_) {
    since = lastPasteByte_;
    delay = kPasteIdleMs;
  }
  if (!since) return -1;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*since + std::chrono::milliseconds(delay) - now);
  // An overdue wait becomes 0: 350 ms into a delay of 300 gives -50, and a negative result would
  // be confused with the -1 for nothing waiting.
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::optional<DecodedInput> KeyReader::Next(Clock::time_point now) {
  // Comes before the empty check: a paste whose text has all been taken leaves pending_ empty, and
  // its idle time must still be able to end it.
  if (inPaste_) return NextInPaste(now);
  if (pending_.empty()) return std::nullopt;
  // Bytes counted in finalBytes_ were there when the delay ran out, so they are not a late rest
  // and skip this path.
  if (!cut_.empty() && now < refuseTailUntil_ && finalBytes_ == 0) {
    bool waiting = false;
    std::optional<DecodedInput> tail = NextTail(now, waiting);
    if (tail || waiting) return tail;
  }
  cut_.clear();
  std::string_view front = pending_;
  const bool final = finalBytes_ > 0;
  // Bytes that came after the delay ran out are kept from joining those that had their time.
  if (final) front = front.substr(0, finalBytes_);
  DecodedInput input = decoder_.Decode(front, !final);
  bool timedOut = final;
  if (input.kind == DecodedInput::Kind::kIncomplete) {
    // Set once per front, so later pieces do not restart the delay: Esc at 0 and "[" at 200 are
    // still decided at 300.
    if (!waitingSince_) waitingSince_ = now;
    if (!Expired(*waitingSince_, escapeDelayMs_, now)) return std::nullopt;
    // Everything there now has had its time: it is all there will be.
    finalBytes_ = pending_.size();
    input = decoder_.Decode(pending_, false);
    timedOut = true;
  }
  // A lone Esc, or a sequence given up on, whose rest may still be on its
  // way: that rest is refused for a while.
  const bool endsWhatCame = input.length == finalBytes_;
  const bool sequenceStart =
      pending_[0] == kEsc && (input.length == 1 || pending_[1] == '[' || pending_[1] == 'O');
  if (timedOut && endsWhatCame && sequenceStart &&
      (IsLoneEsc(input) || input.kind == DecodedInput::Kind::kDropped)) {
    // Copied before Consume erases it. An Esc given up on at 300 ms leaves cut_ holding that one
    // byte and refuses its rest until 1800.
    cut_ = pending_.substr(0, input.length);
    refuseTailUntil_ = now + std::chrono::milliseconds(kTailGuardMs);
  }
  // finalBytes_ is 0 for input decoded without a timeout; the minimum keeps the unsigned
  // subtraction from wrapping.
  finalBytes_ -= std::min(finalBytes_, input.length);
  return Consume(std::move(input), now);
}

// After a lone Esc only "[" or "O" can begin the rest of its sequence;
// after a cut "Esc [" any byte of a sequence's parameters or end.
std::optional<DecodedInput> KeyReader::NextTail(Clock::time_point now, bool& waiting) {
  const char first = pending_[0];
  const bool possible = cut_.size() == 1 ? first == '[' || first == 'O' : first >= 0x20 && first <= 0x7E;
  if (!possible) return std::nullopt;
  // Decoding the cut start together with the new bytes lets the decoder find where the sequence
  // ends. After a lone Esc, "[6~" makes four bytes, one of them already gone, so three are erased.
  const std::string joined = cut_ + pending_;
  DecodedInput whole = decoder_.Decode(joined, true);
  if (whole.kind == DecodedInput::Kind::kIncomplete) {
    if (!waitingSince_) waitingSince_ = now;
    // Tells the two empty results apart: with waiting set Next returns and waits, otherwise it
    // goes on to decode the same bytes as ordinary input.
    waiting = !Expired(*waitingSince_, escapeDelayMs_, now);
    if (waiting) return std::nullopt;
    whole = decoder_.Decode(joined, false);
  }
  waitingSince_.reset();
  // Nothing beyond the cut belongs to the sequence, so the pending bytes stand on their own. This
  // also keeps the subtraction below above zero.
  if (whole.length <= cut_.size()) return std::nullopt;
  const std::size_t tail = whole.length - cut_.size();
  cut_.clear();
  pending_.erase(0, tail);
  return Dropped(tail);
}

std::optional<DecodedInput> KeyReader::Consume(DecodedInput input, Clock::time_point now) {
  pending_.erase(0, input.length);
  waitingSince_.reset();
  if (input.kind == DecodedInput::Kind::kPasteEnd) return Dropped(input.length);  // no paste was open
  if (input.kind != DecodedInput::Kind::kPasteStart) return input;
  inPaste_ = true;
  paste_.clear();
  pasteShortened_ = false;
  lastPasteByte_ = now;
  // What follows the opening mark is paste text with its own timer, so a count left from the
  // escape delay must not limit later decoding.
  finalBytes_ = 0;
  cut_.clear();
  return NextInPaste(now);
}

std::optional<DecodedInput> KeyReader::NextInPaste(Clock::time_point now) {
  const std::size_t endMark = pending_.find(kPasteEndMark);
  std::size_t text = endMark == std::string::npos ? pending_.size() : endMark;
  if (endMark == std::string::npos) {
    // The first bytes of the closing mark wait for the rest of it.
    for (std::size_t keep = std::min(kPasteEndMark.size() - 1, pending_.size()); keep > 0; --keep) {
      // The longest possible part is tried first. With "ab", Esc and "[20" pending, five bytes do
      // not match but four do, so text becomes 2 and the four wait.
      if (kPasteEndMark.starts_with(std::string_view(pending_).substr(pending_.size() - keep))) {
        text = pending_.size() - keep;
        break;
      }
    }
  }
  std::size_t at = 0;
  while (at < text) {
    DecodedInput character = decoder_.DecodeCharacter(std::string_view(pending_).substr(at, text - at),
                                                      endMark == std::string::npos);
    if (character.kind == DecodedInput::Kind::kIncomplete) break;  // its other bytes are still coming
    // The cast matters where char is signed: the character 0x82 would otherwise be negative and
    // taken for a control character.
    const bool printable = character.kind == DecodedInput::Kind::kKey && character.key.size() == 1 &&
                           static_cast<unsigned char>(character.key[0]) >= 0x20;
    if (printable && paste_.size() < kLongestPaste) {
      paste_ += character.key;
    } else {
      pasteShortened_ = true;
    }
    // Moves on by at least one byte, so the loop ends even if a length of 0 comes back.
    at += std::max<std::size_t>(character.length, 1);
  }
  pending_.erase(0, at);
  const bool closed = endMark != std::string::npos && at == endMark;
  if (closed) pending_.erase(0, kPasteEndMark.size());
  if (!closed && !Expired(lastPasteByte_, kPasteIdleMs, now)) return std::nullopt;
  inPaste_ = false;
  // The length is 0 because the paste's bytes have been erased from pending_ along the way.
  DecodedInput paste{DecodedInput::Kind::kPaste, 0, std::move(paste_), {}};
  paste.shortened = pasteShortened_;
  paste_.clear();
  return paste;
}

int EscapeDelayMs(const char* setting) {
  if (setting == nullptr || *setting == '\0') return KeyReader::kDefaultEscapeDelayMs;
  char* end = nullptr;
  const long value = std::strtol(setting, &end, 10);
  // Trailing characters or a negative value give the default, so "25ms" yields 300. Zero is kept
  // and lets an Esc be decided on the first look. A number too large for long is clamped by strtol
  // and then capped at 10000.
  if (*end != '\0' || value < 0) return KeyReader::kDefaultEscapeDelayMs;
  return static_cast<int>(std::min<long>(value, kLongestEscapeDelayMs));
}

}  // namespace oak::console
