// SPDX-License-Identifier: MIT
#include "console/memory_console.h"

#include <algorithm>

namespace oak::console {

namespace {
// A program that waits this often while input is queued is not taking it
// (a mouse state offered to a program that reads only keys): end the test.
constexpr int kWaitsWithoutProgressLimit = 1000;
}  // namespace

// Feeds a program from a single queue shared by keys, mouse states, pointer events and pastes.
// Each reader looks only at the front and takes it only if the kind matches, so an event nobody
// takes holds back everything behind it. Taking an event resets the count of fruitless waits,
// which is how WaitForInput tells a working program from a stuck one.
void MemoryConsole::PushKeys(std::string_view chars) {
  for (char ch : chars) input_.push_back(Event{Event::Kind::kKey, std::string(1, ch), {}, {}});
}

void MemoryConsole::PushExtendedKey(int scanCode) {
  std::string key(1, '\0');
  // Scan codes above 127, such as 133 for F11, may become negative chars; the byte is the same,
  // but a reader must cast it to unsigned char to get the number back.
  key.push_back(static_cast<char>(scanCode));
  input_.push_back(Event{Event::Kind::kKey, key, {}, {}});
}

void MemoryConsole::PushMouse(MouseStatus state) { input_.push_back(Event{Event::Kind::kMouse, {}, state, {}}); }

void MemoryConsole::PushPointer(PointerEvent event) {
  input_.push_back(Event{Event::Kind::kPointer, {}, {}, event});
}

void MemoryConsole::PushPaste(std::string_view text) {
  input_.push_back(Event{Event::Kind::kPaste, std::string(text), {}, {}});
}

std::optional<PointerEvent> MemoryConsole::ReadPointerEvent() {
  if (!Front(Event::Kind::kPointer)) return std::nullopt;
  PointerEvent event = input_.front().pointer;
  input_.pop_front();
  Consumed();
  return event;
}

// A paste at the front stays there until pastes are wanted, and keys behind it do not count as
// waiting meanwhile.
bool MemoryConsole::PasteWaiting() { return pastesWanted_ && Front(Event::Kind::kPaste); }

std::string MemoryConsole::ReadPaste() {
  if (!PasteWaiting()) return {};
  std::string text = std::move(input_.front().key);
  input_.pop_front();
  Consumed();
  return text;
}

std::string MemoryConsole::RowText(int row) const {
  std::string text;
  for (int col = 0; col < kColumns; ++col) text.push_back(static_cast<char>(CellAt(row, col).ch));
  return text;
}

int MemoryConsole::beeps() const {
  return static_cast<int>(std::count(tones_.begin(), tones_.end(), kWarningBeepHertz));
}

bool MemoryConsole::KeyWaiting() { return Front(Event::Kind::kKey); }

std::string MemoryConsole::ReadKeyNoWait() {
  if (!KeyWaiting()) return {};
  std::string key = std::move(input_.front().key);
  input_.pop_front();
  Consumed();
  return key;
}

// Never sleeps. An empty queue throws at once; with input queued, the 1001st wait in a row without
// anything taken throws.
void MemoryConsole::WaitForInput(int /*timeoutMs*/) {
  if (input_.empty() || ++waitsWithoutProgress_ > kWaitsWithoutProgressLimit) {
    throw InputExhausted();
  }
}

int MemoryConsole::MouseReset() {
  if (!mouseInstalled_) return 0;
  // A driver reset centres the pointer.
  pointerX_ = kColumns / 2 * 8;
  // The row is halved in whole numbers before scaling: 25 rows give 12, so y is 96.
  pointerY_ = kRows / 2 * 8;
  return -1;
}

MouseStatus MemoryConsole::MouseState() {
  // Without a driver a queued mouse state is not taken and stays at the front.
  if (mouseInstalled_ && Front(Event::Kind::kMouse)) {
    MouseStatus state = input_.front().mouse;
    input_.pop_front();
    Consumed();
    return state;
  }
  // A state taken from the queue does not change the stored position, so the pointer is back at
  // its earlier place here.
  return MouseStatus{0, pointerX_, pointerY_};
}

void MemoryConsole::MouseMoveTo(int x, int y) {
  pointerX_ = x;
  pointerY_ = y;
}

void MemoryConsole::PlayTone(int frequency, double /*ticks*/) { tones_.push_back(frequency); }

void MemoryConsole::PauseSeconds(double seconds) { elapsedSeconds_ += seconds; }

}  // namespace oak::console
