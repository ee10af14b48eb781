#include "console/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include "console/cp437.h"

namespace oak::console {

namespace {

constexpr std::string_view kEnlargeMessage = "Please enlarge the terminal to 80 x 25";
// Esc alone must answer at once; escape sequences of keys arrive together.
constexpr int kEscapeDelayMs = 25;
// xterm "any event" tracking: pointer movement without a button is reported
// too, which the relative arrow keys of the menus need.
constexpr std::string_view kMotionTrackingOn = "\033[?1003h";
constexpr std::string_view kMotionTrackingOff = "\033[?1003l\033[?1006l\033[?1000l";
// DECSCUSR shapes: blinking block and blinking underline.
constexpr int kBlockCursor = 1;
constexpr int kUnderlineCursor = 3;

// Colour numbers of the attribute byte (blue is 1, red is 4) in curses order.
constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// What a signal handler needs to give the terminal back without curses.
struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;
  termios modes{};
  char sequence[512] = {};
  std::size_t length = 0;
};
EmergencyRestore emergency;

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                  SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kEndingSignalCount = std::size(kEndingSignals);
struct sigaction previousActions[kEndingSignalCount];
bool handlerInstalled[kEndingSignalCount] = {};
struct sigaction previousResizeAction;

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t resizePending = 0;
TerminalConsole* activeConsole = nullptr;
bool exitHookRegistered = false;

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

void RestoreFromSignal() {
  if (!emergency.armed) return;
  emergency.armed = 0;
  WriteAll(STDOUT_FILENO, emergency.sequence, emergency.length);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
}

// Gives the terminal back, then lets the signal do what it did before the
// console took over (end the program, or a sanitizer's report).
void OnEndingSignal(int signal) {
  int savedErrno = errno;
  RestoreFromSignal();
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    if (kEndingSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
  }
  ::raise(signal);
  errno = savedErrno;
}

void OnResize(int) {
  int savedErrno = errno;
  resizePending = 1;
  if (wakePipe[1] >= 0) {
    char byte = 'r';
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
  }
  errno = savedErrno;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
    // A signal ignored on purpose (nohup) stays ignored.
    handlerInstalled[i] = previousActions[i].sa_handler != SIG_IGN;
    if (handlerInstalled[i]) ::sigaction(kEndingSignals[i], &action, nullptr);
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, &previousResizeAction);
}

void RemoveSignalHandlers() {
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    if (handlerInstalled[i]) ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    handlerInstalled[i] = false;
  }
  ::sigaction(SIGWINCH, &previousResizeAction, nullptr);
}

void OpenWakePipe() {
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
}

void DrainWakePipe() {
  char buffer[64];
  while (wakePipe[0] >= 0 && ::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

const char* TerminalString(const char* capability) {
  char* value = tigetstr(capability);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// Appends a terminfo string to the emergency sequence, without its padding.
void AppendToEmergency(const char* text) {
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (emergency.length + 1 < sizeof emergency.sequence) {
      emergency.sequence[emergency.length++] = *p;
    }
  }
}

void RestoreAtExit() {
  if (activeConsole != nullptr) activeConsole->Restore();
}

void SleepSeconds(double seconds) {
  if (seconds <= 0) return;
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

const char* ProgramName() { return program_invocation_short_name; }

int ScanCodeFor(int cursesKey) {
  if (cursesKey >= KEY_F(1) && cursesKey <= KEY_F(10)) return 59 + (cursesKey - KEY_F(1));
  switch (cursesKey) {
    case KEY_UP: return 72;
    case KEY_DOWN: return 80;
    case KEY_LEFT: return 75;
    case KEY_RIGHT: return 77;
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: return 71;
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: return 79;
    case KEY_PPAGE:
    case KEY_A3: return 73;
    case KEY_NPAGE:
    case KEY_C3: return 81;
    case KEY_IC: return 82;
    case KEY_DC: return 83;
    case KEY_BTAB: return 15;
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Start() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", ProgramName());
    std::exit(1);
  }
  std::unique_ptr<TerminalConsole> console(new TerminalConsole());
  console->Begin();
  return console;
}

TerminalConsole::~TerminalConsole() { Restore(); }

void TerminalConsole::Begin() {
  // Only the character type: number formatting stays that of the C locale.
  std::setlocale(LC_CTYPE, "");
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  ::tcgetattr(STDIN_FILENO, &emergency.modes);
  OpenWakePipe();
  // Ours before curses starts, so that curses installs none of its own.
  InstallSignalHandlers();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    RemoveSignalHandlers();
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "%s: the terminal type \"%s\" is not known\n", ProgramName(),
                 term != nullptr ? term : "");
    std::exit(1);
  }
  screen_ = screen;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(kEscapeDelayMs);

  if (has_colors() && start_color() == OK) {
    brightColors_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    int pairCount = brightColors_ ? 128 : 64;
    colors_ = COLOR_PAIRS >= pairCount;
    // Pair 0 is the terminal's default colours; it serves black on black
    // only when there is no room for a pair of its own.
    pairOffset_ = COLOR_PAIRS > pairCount ? 1 : 0;
    for (int index = 1 - pairOffset_; colors_ && index < pairCount; ++index) {
      int fg = brightColors_ ? index % 16 : index % 8;
      int bg = brightColors_ ? index / 16 : index / 8;
      short cursesFg = static_cast<short>(kCursesColor[fg & 7] + (fg & 8));
      init_pair(static_cast<short>(index + pairOffset_), cursesFg, kCursesColor[bg]);
    }
  }

  mouseinterval(0);
  mouseAvailable_ = mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr) != 0;

  emergency.length = 0;
  if (mouseAvailable_) AppendToEmergency(kMotionTrackingOff.data());
  AppendToEmergency(TerminalString("sgr0"));
  AppendToEmergency(TerminalString("cnorm"));
  AppendToEmergency(TerminalString("Se"));
  AppendToEmergency(TerminalString("rmkx"));
  AppendToEmergency(TerminalString("rmcup"));
  emergency.armed = 1;
  active_ = true;
  activeConsole = this;
  if (!exitHookRegistered) {
    std::atexit(RestoreAtExit);
    exitHookRegistered = true;
  }

  curs_set(0);
  Show();
  if (mouseAvailable_) {
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, kMotionTrackingOn.data(), kMotionTrackingOn.size());
  }
}

void TerminalConsole::Restore() {
  if (!active_) return;
  active_ = false;
  emergency.armed = 0;
  curs_set(1);
  if (const char* reset = TerminalString("Se"); reset != nullptr && shownCursorShape_ >= 0) {
    putp(reset);
  }
  endwin();
  std::fflush(stdout);
  if (mouseAvailable_) {
    WriteAll(STDOUT_FILENO, kMotionTrackingOff.data(), kMotionTrackingOff.size());
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  RemoveSignalHandlers();
  activeConsole = nullptr;
}

void TerminalConsole::PrintAfterRestore(std::span<const std::string> lines) {
  Restore();
  std::string out;
  for (const std::string& line : lines) {
    if (unicode_) {
      out += Cp437ToUtf8(line);
    } else {
      for (unsigned char ch : line) {
        out.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch == 0 ? ' ' : '?');
      }
    }
    out.push_back('\n');
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

bool TerminalConsole::TooSmall() const { return LINES < kRows || COLS < kColumns; }

void TerminalConsole::Resized() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  repaintAll_ = true;
}

void TerminalConsole::Show() {
  if (!active_) return;
  if (resizePending) {
    resizePending = 0;
    DrainWakePipe();
    Resized();
  }
  if (!changed_ && !repaintAll_) return;
  if (repaintAll_) {
    clearok(curscr, TRUE);
    werase(stdscr);
    repaintAll_ = false;
  }
  if (TooSmall()) {
    PaintEnlargeMessage();
  } else {
    PaintGrid();
  }
  wrefresh(stdscr);
  changed_ = false;
}

void TerminalConsole::PaintEnlargeMessage() {
  werase(stdscr);
  int width = std::min(static_cast<int>(kEnlargeMessage.size()), COLS);
  mvwaddnstr(stdscr, LINES / 2, (COLS - width) / 2, kEnlargeMessage.data(), width);
  curs_set(0);
}

void TerminalConsole::PaintGrid() {
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      Cell cell = CellAt(row, col);
      int fg = cell.attr & 15;
      int bg = (cell.attr >> 4) & 7;
      attr_t attrs = A_NORMAL;
      short pair = 0;
      if (!colors_) {
        if (fg & 8) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
      } else if (brightColors_) {
        pair = static_cast<short>(bg * 16 + fg + pairOffset_);
      } else {
        pair = static_cast<short>(bg * 8 + (fg & 7) + pairOffset_);
        if (fg & 8) attrs |= A_BOLD;
      }
      if (unicode_) {
        wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
        cchar_t shown;
        setcchar(&shown, glyph, attrs, pair, nullptr);
        mvwadd_wch(stdscr, row, col, &shown);
      } else {
        NarrowGlyph glyph = Cp437ToNarrow(cell.ch);
        chtype ch = glyph.lineDrawing ? NCURSES_ACS(glyph.ch)
                                      : static_cast<chtype>(static_cast<unsigned char>(glyph.ch));
        mvwaddch(stdscr, row, col, ch | attrs | COLOR_PAIR(pair));
      }
    }
  }
  if (!cursorVisible()) {
    curs_set(0);
    return;
  }
  wmove(stdscr, hardwareCursorRow(), hardwareCursorColumn());
  bool block = cursorStartLine() == 0;
  curs_set(block ? 2 : 1);
  int shape = block ? kBlockCursor : kUnderlineCursor;
  if (const char* setShape = TerminalString("Ss");
      setShape != nullptr && shape != shownCursorShape_) {
    putp(tiparm(setShape, shape));
    shownCursorShape_ = shape;
  }
}

void TerminalConsole::TakePendingInput() {
  if (!active_) return;
  wint_t ch = 0;
  int kind;
  while ((kind = wget_wch(stdscr, &ch)) != ERR) {
    if (kind == KEY_CODE_YES) {
      TakeFunctionKey(static_cast<int>(ch));
    } else {
      TakeCharacter(static_cast<wchar_t>(ch));
    }
  }
}

void TerminalConsole::TakeCharacter(wchar_t ch) {
  if (ch == L'\n' || ch == L'\r') {
    keys_.emplace_back("\r");
  } else if (ch == 0x7F || ch == L'\b') {
    keys_.emplace_back("\b");
  } else if (ch == 0) {
    // A zero would read as the start of an extended key.
  } else if (ch < 0x80) {
    keys_.emplace_back(1, static_cast<char>(ch));
  } else if (unicode_) {
    if (auto byte = UnicodeToCp437(static_cast<char32_t>(ch))) {
      keys_.emplace_back(1, static_cast<char>(*byte));
    }
  } else if (ch < 0x100) {
    keys_.emplace_back(1, static_cast<char>(ch));
  }
}

void TerminalConsole::PushExtended(int scanCode) {
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  keys_.push_back(std::move(key));
}

void TerminalConsole::TakeFunctionKey(int code) {
  switch (code) {
    case KEY_MOUSE: TakeMouseEvents(); return;
    case KEY_RESIZE: Resized(); return;
    case KEY_BACKSPACE: keys_.emplace_back("\b"); return;
    case KEY_ENTER: keys_.emplace_back("\r"); return;
    default:
      if (int scan = ScanCodeFor(code)) PushExtended(scan);
  }
}

void TerminalConsole::TakeMouseEvents() {
  MEVENT event;
  while (getmouse(&event) == OK) {
    if (lastMouseCol_ >= 0) {
      MouseMoveTo(pointerX_ + (event.x - lastMouseCol_) * 8,
                  pointerY_ + (event.y - lastMouseRow_) * 8);
    }
    lastMouseCol_ = event.x;
    lastMouseRow_ = event.y;
    mmask_t state = event.bstate;
    constexpr mmask_t kLeftDown =
        BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED;
    constexpr mmask_t kRightDown =
        BUTTON3_PRESSED | BUTTON3_CLICKED | BUTTON3_DOUBLE_CLICKED | BUTTON3_TRIPLE_CLICKED;
    if (state & kLeftDown) latchedButtons_ |= 1;
    if (state & kRightDown) latchedButtons_ |= 2;
    if (state & BUTTON1_PRESSED) heldButtons_ |= 1;
    if (state & BUTTON3_PRESSED) heldButtons_ |= 2;
    if (state & BUTTON1_RELEASED) heldButtons_ &= ~1;
    if (state & BUTTON3_RELEASED) heldButtons_ &= ~2;
    if (state & BUTTON4_PRESSED) PushExtended(72);
    if (state & BUTTON5_PRESSED) PushExtended(80);
    mouseChanged_ = true;
  }
}

[[noreturn]] void TerminalConsole::TerminalGone() {
  Restore();
  ::signal(SIGHUP, SIG_DFL);
  ::raise(SIGHUP);
  std::_Exit(129);
}

bool TerminalConsole::KeyWaiting() {
  Show();
  TakePendingInput();
  return !keys_.empty();
}

std::string TerminalConsole::ReadKeyNoWait() {
  if (!KeyWaiting()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void TerminalConsole::WaitForInput(int timeoutMs) {
  Show();
  TakePendingInput();
  if (!active_) {
    // Nothing to read once the terminal is given back.
    if (timeoutMs >= 0)
      SleepSeconds(timeoutMs / 1000.0);
    else
      ::pause();
    return;
  }
  // Mouse events taken since the last look end the wait at once, but only
  // once: a loop that reads only keys must not spin after a mouse move.
  if (!keys_.empty() || mouseChanged_) {
    mouseChanged_ = false;
    return;
  }
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  int ready = ::poll(watched, wakePipe[0] >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) {
    if (errno != EINTR) TerminalGone();
    Show();
    return;
  }
  if (watched[1].revents & POLLIN) Show();
  if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) TerminalGone();
  if (watched[0].revents & POLLIN) {
    // Readable with nothing to read is the end of the input.
    int waiting = 0;
    if (::ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting == 0) TerminalGone();
    TakePendingInput();
  }
}

int TerminalConsole::MouseReset() {
  heldButtons_ = 0;
  latchedButtons_ = 0;
  MouseMoveTo(kColumns / 2 * 8, kRows / 2 * 8);
  return mouseAvailable_ ? -1 : 0;
}

MouseStatus TerminalConsole::MouseState() {
  Show();
  TakePendingInput();
  MouseStatus state{heldButtons_ | latchedButtons_, pointerX_, pointerY_};
  latchedButtons_ = 0;
  mouseChanged_ = false;
  return state;
}

void TerminalConsole::MouseMoveTo(int x, int y) {
  // The pointer stays on the screen, as a mouse driver keeps it.
  pointerX_ = std::clamp(x, 0, (kColumns - 1) * 8);
  pointerY_ = std::clamp(y, 0, (kRows - 1) * 8);
}

void TerminalConsole::PlayTone(int frequency, double /*ticks*/) {
  Show();
  if (active_ && frequency == kBellHertz) beep();
}

void TerminalConsole::PauseSeconds(double seconds) {
  Show();
  SleepSeconds(seconds);
}

}  // namespace oak::console
