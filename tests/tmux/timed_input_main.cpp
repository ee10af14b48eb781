// SPDX-License-Identifier: MIT
// timed_input SCRIPT -- PROGRAM [ARGUMENT...]: runs the program on a
// terminal of its own between it and the terminal it was started on,
// passing the keys and the screen through (and the window size), and writes
// the bytes of the script file into the program's input with exact gaps:
// tests of how the program reads a key that arrives in pieces over a slow
// link, without the latency of a tmux command between the pieces.
//
// The script file (a named pipe the test writes) holds lines of
// "GAP_MS HEX": the bytes in hex, written GAP_MS milliseconds after the
// bytes of the line before (the first line's gap counts from its arrival).
// The helper ends with the program's exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t resized = 0;

void OnResize(int) { resized = 1; }

void CopyWindowSize(int master) {
  winsize size{};
  if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) ::ioctl(master, TIOCSWINSZ, &size);
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

struct Timed {
  int gapMs;
  std::string bytes;
};

// One line of the script; false when it is no "GAP_MS HEX" line.
bool ParseLine(const std::string& line, Timed& timed) {
  std::istringstream in(line);
  std::string hex;
  if (!(in >> timed.gapMs >> hex) || timed.gapMs < 0 || hex.size() % 2 != 0) return false;
  timed.bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long byte = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') return false;
    timed.bytes.push_back(static_cast<char>(byte));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: timed_input SCRIPT -- PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  // Read and write, so that the pipe never reads as ended between writers.
  const int script = ::open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (script < 0 || master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("timed_input");
    return 2;
  }
  CopyWindowSize(master);
  termios outer{};
  const bool outerIsTerminal = ::tcgetattr(STDIN_FILENO, &outer) == 0;
  const std::string slaveName = ::ptsname(master);

  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int slave = ::open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ::ioctl(slave, TIOCSCTTY, 0);
    if (outerIsTerminal) ::tcsetattr(slave, TCSANOW, &outer);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO) ::close(slave);
    ::execvp(argv[3], argv + 3);
    _exit(127);
  }
  if (outerIsTerminal) {
    termios raw = outer;
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, nullptr);

  std::string scriptText;
  std::deque<Timed> queued;
  // When the bytes before the front of the queue were due (or, for a line
  // that came with nothing queued, when it came).
  Clock::time_point lastWrite = Clock::now();
  int status = 0;
  for (;;) {
    if (resized) {
      resized = 0;
      CopyWindowSize(master);
    }
    int timeoutMs = -1;
    if (!queued.empty()) {
      const auto due = lastWrite + std::chrono::milliseconds(queued.front().gapMs);
      const auto now = Clock::now();
      if (due <= now) {
        WriteAll(master, queued.front().bytes.data(), queued.front().bytes.size());
        lastWrite = due;
        queued.pop_front();
        continue;
      }
      timeoutMs =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
    }
    pollfd watched[3] = {{STDIN_FILENO, POLLIN, 0}, {master, POLLIN, 0}, {script, POLLIN, 0}};
    if (::poll(watched, 3, timeoutMs) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[4096];
    if (watched[0].revents & POLLIN) {
      ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0) WriteAll(master, buffer, static_cast<std::size_t>(got));
    }
    if (watched[2].revents & POLLIN) {
      ssize_t got = ::read(script, buffer, sizeof buffer);
      if (got > 0) scriptText.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = scriptText.find('\n')) != std::string::npos;) {
        Timed timed;
        if (ParseLine(scriptText.substr(0, end), timed)) {
          if (queued.empty()) lastWrite = Clock::now();
          queued.push_back(timed);
        }
        scriptText.erase(0, end + 1);
      }
    }
    if (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        WriteAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // the program's terminal is closed: it has ended
      }
    }
  }
  if (outerIsTerminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &outer);
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
