// SPDX-License-Identifier: MIT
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
#include "console/input_decoder.h"

namespace oak::console {

namespace {

// The video mode a monochrome display reports.
constexpr int kMonochromeMode = 7;
constexpr std::string_view kEnlargeMessage = "Please enlarge the terminal to 80 x 25";
constexpr std::string_view kWayOutMessage = "Esc to quit";
// Input read ahead of decoding at most; the rest waits in the terminal.
constexpr std::size_t kMostPendingBytes = 4096;
// Keys given as Esc to a program asked to end before it is taken to have
// stopped listening (a screen that waits for something else): it is then
// ended as Ctrl+C ends it.
constexpr int kMostQuitKeys = 500;
// xterm mouse reporting, in the SGR form where the terminal has it: with
// "any event" tracking (pointer movement without a button too, which the
// relative arrow keys of the menus need), or only buttons and the wheel
// for a program that takes clicks where they are.
constexpr std::string_view kMotionTrackingOn = "\033[?1000h\033[?1003h\033[?1006h";
constexpr std::string_view kButtonTrackingOn = "\033[?1003l\033[?1000h\033[?1006h";
constexpr std::string_view kMotionTrackingOff = "\033[?1003l\033[?1006l\033[?1000l";
// Bracketed paste: the terminal marks what is pasted.
constexpr std::string_view kBracketedPasteOn = "\033[?2004h";
constexpr std::string_view kBracketedPasteOff = "\033[?2004l";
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
struct sigaction previousStopAction;
struct sigaction stopAction;
bool stopHandlerInstalled = false;

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t continuedPending = 0;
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

void WakeMainLoop() {
  if (wakePipe[1] >= 0) {
    char byte = 'r';
    [[maybe_unused]] ssize_t ignored = ::write(wakePipe[1], &byte, 1);
  }
}

void OnResize(int) {
  int savedErrno = errno;
  resizePending = 1;
  WakeMainLoop();
  errno = savedErrno;
}

// Ctrl+Z or a SIGTSTP from outside: the terminal goes back to the shell as
// it was, the program stops, and once continued it takes the terminal over
// again at the next chance (the main loop is woken for that).
void OnStopSignal(int) {
  int savedErrno = errno;
  if (emergency.armed) {
    WriteAll(STDOUT_FILENO, emergency.sequence, emergency.length);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &stopAction, nullptr);
  continuedPending = 1;
  WakeMainLoop();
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
  // A shell without job control ignores the stop signals: so does the program.
  stopAction = {};
  stopAction.sa_handler = OnStopSignal;
  stopAction.sa_flags = SA_RESTART;
  sigemptyset(&stopAction.sa_mask);
  ::sigaction(SIGTSTP, nullptr, &previousStopAction);
  stopHandlerInstalled = previousStopAction.sa_handler != SIG_IGN;
  if (stopHandlerInstalled) ::sigaction(SIGTSTP, &stopAction, nullptr);
}

void RemoveSignalHandlers() {
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    if (handlerInstalled[i]) ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    handlerInstalled[i] = false;
  }
  ::sigaction(SIGWINCH, &previousResizeAction, nullptr);
  if (stopHandlerInstalled) ::sigaction(SIGTSTP, &previousStopAction, nullptr);
  stopHandlerInstalled = false;
}

bool SetDescriptorFlags(int fd) {
  int status = ::fcntl(fd, F_GETFL);
  int descriptor = ::fcntl(fd, F_GETFD);
  return status >= 0 && descriptor >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

void OpenWakePipe() {
  if (wakePipe[0] >= 0) return;
  if (::pipe(wakePipe) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  } else if (!SetDescriptorFlags(wakePipe[0]) || !SetDescriptorFlags(wakePipe[1])) {
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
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

// A terminfo string without its padding, to be written as it stands.
std::string WithoutPadding(const char* text) {
  std::string bytes;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    bytes.push_back(*p);
  }
  return bytes;
}

void AppendToEmergency(const char* text) {
  for (char ch : WithoutPadding(text)) {
    if (emergency.length + 1 < sizeof emergency.sequence) emergency.sequence[emergency.length++] = ch;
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

// The name the program was started by, for its messages on stderr.
const char* ProgramName() {
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__) || \
    defined(__DragonFly__)
  return getprogname();
#else
  return program_invocation_short_name;  // glibc and musl
#endif
}

// Keys as the terminal's terminfo entry declares them, with the extended
// names of modified keys (kUP5 is Ctrl+Up) read as the plain key. The
// keypad's corner keys (ka1 and so on) are left to the decoder's table,
// which reads them as the characters on them.
struct DeclaredKey {
  const char* capability;
  int scanCode;  // 0: Enter
};
constexpr DeclaredKey kDeclaredKeys[] = {
    {"kcuu1", scan::kUp},      {"kcud1", scan::kDown},
    {"kcub1", scan::kLeft},    {"kcuf1", scan::kRight},
    {"khome", scan::kHome},    {"kend", scan::kEnd},
    {"kfnd", scan::kHome},     {"kslt", scan::kEnd},
    {"kpp", scan::kPgUp},      {"knp", scan::kPgDn},
    {"kich1", scan::kIns},     {"kdch1", scan::kDel},
    {"kcbt", scan::kShiftTab}, {"kent", 0},
    {"kri", scan::kUp},        {"kind", scan::kDown},
    {"kf11", scan::kF11},      {"kf12", scan::kF12},
};
constexpr DeclaredKey kModifiedKeys[] = {
    {"kUP", scan::kUp},    {"kDN", scan::kDown}, {"kLFT", scan::kLeft}, {"kRIT", scan::kRight},
    {"kHOM", scan::kHome}, {"kEND", scan::kEnd}, {"kPRV", scan::kPgUp}, {"kNXT", scan::kPgDn},
    {"kIC", scan::kIns},   {"kDC", scan::kDel},
};

void AddDeclaredKey(InputDecoder& decoder, const std::string& capability, int scanCode) {
  if (const char* sequence = TerminalString(capability.c_str())) {
    decoder.AddSequence(sequence, scanCode != 0 ? ExtendedKey(scanCode) : std::string("\r"));
  }
}

void AddDeclaredKeys(InputDecoder& decoder) {
  for (const DeclaredKey& key : kDeclaredKeys) AddDeclaredKey(decoder, key.capability, key.scanCode);
  for (int f = 1; f <= 10; ++f) AddDeclaredKey(decoder, "kf" + std::to_string(f), scan::kF1 + f - 1);
  for (const DeclaredKey& key : kModifiedKeys) {
    AddDeclaredKey(decoder, key.capability, key.scanCode);
    for (char modifier = '2'; modifier <= '8'; ++modifier) {
      AddDeclaredKey(decoder, key.capability + std::string(1, modifier), key.scanCode);
    }
  }
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Start(const Options& options) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", ProgramName());
    std::exit(1);
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    std::fprintf(stderr, "%s: TERM is not set (it names the terminal, such as xterm-256color)\n",
                 ProgramName());
    std::exit(1);
  }
  std::unique_ptr<TerminalConsole> console(new TerminalConsole());
  console->Begin(options);
  return console;
}

TerminalConsole::~TerminalConsole() { Restore(); }

void TerminalConsole::Begin(const Options& options) {
  // Only the character type: number formatting stays that of the C locale.
  std::setlocale(LC_CTYPE, "");
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  ::tcgetattr(STDIN_FILENO, &emergency.modes);
  OpenWakePipe();
  // Ours before curses starts, so that curses installs none of its own.
  InstallSignalHandlers();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  const char* term = std::getenv("TERM");
  if (screen == nullptr) {
    RemoveSignalHandlers();
    std::fprintf(stderr, "%s: the terminal type \"%s\" is not known\n", ProgramName(), term);
    std::exit(1);
  }
  // A terminal that cannot place the cursor (dumb, a printing terminal)
  // would show nothing of the screen while the keys still act.
  if (TerminalString("cup") == nullptr) {
    delscreen(screen);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
    RemoveSignalHandlers();
    std::fprintf(stderr, "%s: the terminal \"%s\" cannot be used: it has no cursor addressing\n",
                 ProgramName(), term);
    std::exit(1);
  }
  screen_ = screen;
  raw();
  noecho();
  nonl();
  // The console reads the keyboard itself; keypad mode only puts the
  // terminal's keys into the form its terminfo entry declares.
  keypad(stdscr, TRUE);
  typeahead(-1);
  scrollok(stdscr, FALSE);
  InputDecoder decoder(unicode_);
  AddDeclaredKeys(decoder);
  reader_ = KeyReader(std::move(decoder), EscapeDelayMs(std::getenv("ESCDELAY")));

  // NO_COLOR set to anything asks for no colours (bold and reverse stay).
  const char* noColor = std::getenv("NO_COLOR");
  const bool coloursWanted = noColor == nullptr || *noColor == '\0';
  if (coloursWanted && has_colors() && start_color() == OK) {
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

  mouseAvailable_ = options.mouse && TerminalString("kmous") != nullptr;
  alternateScreen_ = TerminalString("rmcup") != nullptr;
  clearScreen_ = WithoutPadding(TerminalString("clear"));

  emergency.length = 0;
  if (mouseAvailable_) AppendToEmergency(kMotionTrackingOff.data());
  AppendToEmergency(kBracketedPasteOff.data());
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
  std::fflush(stdout);
  if (mouseAvailable_) WriteAll(STDOUT_FILENO, kMotionTrackingOn.data(), kMotionTrackingOn.size());
  WriteAll(STDOUT_FILENO, kBracketedPasteOn.data(), kBracketedPasteOn.size());
}

void TerminalConsole::Restore() {
  if (!active_) return;
  active_ = false;
  emergency.armed = 0;
  curs_set(1);
  if (const char* reset = TerminalString("Se"); reset != nullptr && shownCursorShape_ >= 0) {
    putp(reset);
  }
  if (const char* keypadOff = TerminalString("rmkx")) putp(keypadOff);
  endwin();
  std::fflush(stdout);
  if (mouseAvailable_) {
    WriteAll(STDOUT_FILENO, kMotionTrackingOff.data(), kMotionTrackingOff.size());
  }
  WriteAll(STDOUT_FILENO, kBracketedPasteOff.data(), kBracketedPasteOff.size());
  ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  RemoveSignalHandlers();
  activeConsole = nullptr;
}

void TerminalConsole::PrintAfterRestore(std::span<const std::string> lines) {
  const bool wasActive = active_;
  Restore();
  // Without an alternate screen the program's last screen is still there.
  std::string out = wasActive && !alternateScreen_ ? clearScreen_ : std::string();
  for (const std::string& line : lines) {
    if (unicode_) {
      out += Cp437ToUtf8(line);
    } else {
      for (char ch : line) {
        out.push_back(ch >= 0x20 && ch < 0x7F ? ch : ch == 0 ? ' ' : '?');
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
  ResumeAfterStop();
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
  int row = std::max(LINES / 2 - 1, 0);
  for (std::string_view line : {kEnlargeMessage, kWayOutMessage}) {
    int width = std::min(static_cast<int>(line.size()), COLS);
    mvwaddnstr(stdscr, row++, (COLS - width) / 2, line.data(), width);
  }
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
        if (bg == 7) attrs |= A_REVERSE;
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
  ReadWaitingBytes();
  while (active_) {
    if (std::optional<DecodedInput> input = reader_.Next(KeyReader::Clock::now())) {
      Take(*input);
      continue;
    }
    // The rest of a sequence may still be on its way: wait for it as long
    // as the escape delay allows, then decide.
    const int wait = reader_.MillisecondsToDecision(KeyReader::Clock::now());
    if (wait < 0) return;
    if (InputReadable(wait)) ReadWaitingBytes();
  }
}

bool TerminalConsole::InputReadable(int timeoutMs) {
  pollfd watched{STDIN_FILENO, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&watched, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  // A hangup or error is for the read to find.
  return ready != 0;
}

bool TerminalConsole::ReadWaitingBytes() {
  bool got = false;
  while (reader_.pendingSize() < kMostPendingBytes && InputReadable(0)) {
    char buffer[256];
    ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (length <= 0) TerminalGone();
    reader_.Append(std::string_view(buffer, static_cast<std::size_t>(length)), KeyReader::Clock::now());
    got = true;
  }
  if (got) ++batch_;
  return got;
}

void TerminalConsole::Take(const DecodedInput& input) {
  const bool tooSmall = TooSmall();
  switch (input.kind) {
    case DecodedInput::Kind::kInterrupt:
      // Ends the program as the signal does (the handler gives the terminal
      // back); nothing when the signal is ignored. On the message about the
      // size it is a way out like Esc.
      if (tooSmall) {
        quitting_ = true;
      } else {
        ::raise(SIGINT);
      }
      return;
    case DecodedInput::Kind::kSuspend: Suspend(); return;
    case DecodedInput::Kind::kMouse: TakeMouse(input.mouse); return;
    case DecodedInput::Kind::kPaste:
      if (tooSmall) return;
      if (pastesWanted_) queue_.push_back({Queued::Kind::kPaste, input.key, {}, false, batch_});
      if (!pastesWanted_ || input.shortened) beep();
      return;
    default: break;
  }
  // Nothing acts on a screen the user cannot see, but the message about it
  // names a way out.
  if (tooSmall) {
    if (input.kind == DecodedInput::Kind::kKey && (input.key == std::string(1, kEsc) || input.key == "q" || input.key == "Q")) {
      quitting_ = true;
    }
    return;
  }
  if (input.kind == DecodedInput::Kind::kKey) {
    QueueKey(input.key);
  } else if (input.kind == DecodedInput::Kind::kDropped) {
    beep();
  }
}

// A character read in the same go as the one before it is a burst: the
// typing of a terminal that does not mark its pastes.
void TerminalConsole::QueueKey(const std::string& key) {
  auto isCharacter = [](const Queued& q) {
    return q.kind == Queued::Kind::kKey && q.text.size() == 1 && static_cast<unsigned char>(q.text[0]) >= 0x20;
  };
  Queued queued{Queued::Kind::kKey, key, {}, false, batch_};
  if (pastesWanted_ && isCharacter(queued) && !queue_.empty() && queue_.back().batch == batch_ &&
      (queue_.back().burst || isCharacter(queue_.back()))) {
    Queued& burst = queue_.back();
    burst.kind = Queued::Kind::kPaste;
    burst.burst = true;
    burst.text += key;
    return;
  }
  queue_.push_back(std::move(queued));
}

void TerminalConsole::TakeMouse(const MouseReport& report) {
  // Only what comes while the program waits for the mouse counts; a button
  // let go still counts as let go, so that none stays held.
  const bool counts = readingMouse_ && !TooSmall();
  if (pointerEvents_) {
    using Kind = PointerEvent::Kind;
    std::optional<Kind> kind;
    if (report.action == MouseReport::Action::kPress && report.button == 0) kind = Kind::kLeftClick;
    if (report.action == MouseReport::Action::kPress && report.button == 2) kind = Kind::kRightClick;
    if (report.action == MouseReport::Action::kWheelUp) kind = Kind::kWheelUp;
    if (report.action == MouseReport::Action::kWheelDown) kind = Kind::kWheelDown;
    if (counts && kind) queue_.push_back({Queued::Kind::kPointer, {}, {*kind, report.row, report.col}, false, batch_});
    return;
  }
  if (counts && lastMouseCol_ >= 0) {
    MouseMoveTo(pointerX_ + (report.col - lastMouseCol_) * 8, pointerY_ + (report.row - lastMouseRow_) * 8);
  }
  lastMouseCol_ = report.col;
  lastMouseRow_ = report.row;
  const int bit = report.button == 0 ? 1 : report.button == 2 ? 2 : 0;
  switch (report.action) {
    case MouseReport::Action::kPress:
      if (counts) {
        heldButtons_ |= bit;
        latchedButtons_ |= bit;
      }
      break;
    case MouseReport::Action::kRelease:
      // The X10 form does not say which button.
      heldButtons_ &= report.button < 0 ? 0 : ~bit;
      break;
    case MouseReport::Action::kWheelUp:
      if (counts) queue_.push_back({Queued::Kind::kKey, ExtendedKey(scan::kUp), {}, false, batch_});
      break;
    case MouseReport::Action::kWheelDown:
      if (counts) queue_.push_back({Queued::Kind::kKey, ExtendedKey(scan::kDown), {}, false, batch_});
      break;
    case MouseReport::Action::kMotion: break;
  }
}

void TerminalConsole::Suspend() {
  if (!stopHandlerInstalled) {
    beep();  // started where the program cannot be stopped
    return;
  }
  // The handler gives the terminal back and stops the program; it goes on
  // here once continued.
  ::raise(SIGTSTP);
  ResumeAfterStop();
}

void TerminalConsole::ResumeAfterStop() {
  if (!continuedPending || !active_) return;
  continuedPending = 0;
  reset_prog_mode();
  for (const char* on : {"smcup", "smkx"}) {
    if (const char* sequence = TerminalString(on)) putp(sequence);
  }
  std::fflush(stdout);
  if (mouseAvailable_) {
    const std::string_view tracking = pointerEvents_ ? kButtonTrackingOn : kMotionTrackingOn;
    WriteAll(STDOUT_FILENO, tracking.data(), tracking.size());
  }
  WriteAll(STDOUT_FILENO, kBracketedPasteOn.data(), kBracketedPasteOn.size());
  // The shell showed the cursor: curses must hide it again.
  curs_set(1);
  curs_set(0);
  shownCursorShape_ = -1;
  // What was typed while the program was stopped was meant for the shell.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  reader_.Clear();
  heldButtons_ = 0;
  Resized();
}

[[noreturn]] void TerminalConsole::TerminalGone() {
  Restore();
  ::signal(SIGHUP, SIG_DFL);
  ::raise(SIGHUP);
  std::_Exit(129);
}

void TerminalConsole::DropUntakenPointerEvents() {
  while (!queue_.empty() && queue_.front().kind == Queued::Kind::kPointer) queue_.pop_front();
}

bool TerminalConsole::KeyWaiting() {
  Show();
  TakePendingInput();
  DropUntakenPointerEvents();
  return quitting_ || (!queue_.empty() && queue_.front().kind == Queued::Kind::kKey);
}

std::string TerminalConsole::ReadKeyNoWait() {
  if (!KeyWaiting()) return {};
  if (quitting_) {
    // A program that keeps reading Esc without ending waits for something
    // else (the error report's Enter): end it as Ctrl+C would.
    if (++quitKeysGiven_ > kMostQuitKeys) ::raise(SIGINT);
    return std::string(1, kEsc);
  }
  std::string key = std::move(queue_.front().text);
  queue_.pop_front();
  return key;
}

void TerminalConsole::WantPastes(bool wanted) {
  pastesWanted_ = wanted;
  if (wanted) return;
  // A paste no reader took is refused; a burst is the keys it was.
  std::deque<Queued> keys;
  bool refused = false;
  for (Queued& queued : queue_) {
    if (queued.kind != Queued::Kind::kPaste) {
      keys.push_back(std::move(queued));
    } else if (queued.burst) {
      for (char ch : queued.text) keys.push_back({Queued::Kind::kKey, std::string(1, ch), {}, false, queued.batch});
    } else {
      refused = true;
    }
  }
  queue_ = std::move(keys);
  if (refused && active_) beep();
}

bool TerminalConsole::PasteWaiting() {
  Show();
  TakePendingInput();
  DropUntakenPointerEvents();
  return !quitting_ && !queue_.empty() && queue_.front().kind == Queued::Kind::kPaste;
}

std::string TerminalConsole::ReadPaste() {
  if (!PasteWaiting()) return {};
  std::string text = std::move(queue_.front().text);
  queue_.pop_front();
  return text;
}

std::optional<PointerEvent> TerminalConsole::ReadPointerEvent() {
  if (queue_.empty() || queue_.front().kind != Queued::Kind::kPointer) return std::nullopt;
  PointerEvent event = queue_.front().pointer;
  queue_.pop_front();
  return event;
}

bool TerminalConsole::StartPointerEvents() {
  if (!mouseAvailable_) return false;
  if (!pointerEvents_ && active_) {
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, kButtonTrackingOn.data(), kButtonTrackingOn.size());
  }
  pointerEvents_ = true;
  return true;
}

int TerminalConsole::GetVideoMode() const { return colors_ ? GridConsole::GetVideoMode() : kMonochromeMode; }

void TerminalConsole::WaitForInput(int timeoutMs) { Wait(timeoutMs, false); }

void TerminalConsole::WaitForKeyOrMouse(int timeoutMs) { Wait(timeoutMs, true); }

void TerminalConsole::Wait(int timeoutMs, bool mouse) {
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
  if (quitting_ || !queue_.empty()) return;
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  int ready = ::poll(watched, wakePipe[0] >= 0 ? 2 : 1, timeoutMs);
  if (ready < 0) {
    if (errno != EINTR) TerminalGone();
    Show();
    return;
  }
  if (watched[1].revents & POLLIN) {
    DrainWakePipe();
    Show();
  }
  if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) TerminalGone();
  if (watched[0].revents & POLLIN) {
    readingMouse_ = mouse;
    TakePendingInput();
    readingMouse_ = false;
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
