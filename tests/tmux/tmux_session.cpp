// SPDX-License-Identifier: MIT
#include "tests/tmux/tmux_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file_descriptor.h"

namespace oak::tmux {

namespace {

// The wait loops below sleep this long between looks, and WaitForInputTaken also pauses twice this
// long, 100 ms, before its first one.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Strips the end only, so leading blanks stay; text of nothing but blanks comes back empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// A pipe whose two ends are closed in the programs this process starts.
bool OpenPipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
  int ends[2];
#ifdef __linux__
  // pipe2 sets close-on-exec as the pipe is made, so a program started meanwhile from another
  // thread cannot inherit an end. A copy made by dup2 does not carry the flag, which is how the
  // child in RunProgram keeps its output across exec.
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
#else
  if (::pipe(ends) != 0) return false;
  for (int end : ends) ::fcntl(end, F_SETFD, FD_CLOEXEC);
#endif
  readEnd = FileDescriptor(ends[0]);
  writeEnd = FileDescriptor(ends[1]);
  return true;
}

// The fields of /proc/PID/stat after the command name; empty when gone. The
// process helpers below read Linux's /proc: elsewhere they find no process.
std::vector<std::string> StatFields(int pid) {
  // Read with plain system calls: the process may end while it is read.
  std::string stat;
  if (FileDescriptor fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
      fd.IsOpen()) {
    char buffer[1024];
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A failed read leaves the text empty; no ')' is then found and the result is the same as for
    // a process that is gone.
    if (got > 0) stat.assign(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> fields;
  // The command name may itself hold spaces and parentheses, so the last ')' ends it: "12 (a) b) S
  // 1" gives the fields S and 1.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(stat.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

std::string RunProgram(const std::vector<std::string>& argv, int* status, bool withErrors) {
  FileDescriptor fromChild, toParent;
  // Without a pipe the status is left untouched, so callers that test it set it to -1 first.
  if (!OpenPipe(fromChild, toParent)) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(toParent.get(), STDOUT_FILENO);
    if (FileDescriptor devnull(::open("/dev/null", O_RDWR)); devnull.IsOpen()) {
      for (int stream : {STDIN_FILENO, STDERR_FILENO}) ::dup2(devnull.get(), stream);
      // With stream 0 or 2 closed beforehand, open can return that very number; dup2 onto itself
      // changes nothing, and closing the descriptor here would take the stream away again.
      if (devnull.get() == STDIN_FILENO || devnull.get() == STDERR_FILENO) devnull.release();
    }
    // Has to follow the loop above, which points standard error at /dev/null.
    if (withErrors) ::dup2(toParent.get(), STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // execvp finds the end of the arguments by this null pointer; the others point into argv's
    // strings, which outlive the call.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // While the parent holds a write end itself, the read below never sees the end of the output.
  toParent.Close();
  std::string text;
  char buffer[4096];
  // All output is read before the wait: a child that fills the pipe would block in its write and
  // never exit if it were waited for first.
  for (ssize_t got; (got = ::read(fromChild.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  fromChild.Close();
  int waited = 0;
  // After a failed fork child is -1, and waitpid(-1) would reap some other child of this process.
  if (child > 0) ::waitpid(child, &waited, 0);
  // An exit with 3 gives 3, an end by SIGKILL (9) gives 137, a program that cannot be executed
  // gives 127 and a failed fork -1.
  if (status != nullptr) {
    *status = child < 0 ? -1 : WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
  }
  return text;
}

std::vector<int> ChildProcesses(int pid) {
  std::vector<int> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = ::readdir(proc)) {
    int candidate = std::atoi(entry->d_name);
    // Entries such as "self" or "meminfo" convert to 0 and are passed over; only the numbered ones
    // are processes.
    if (candidate <= 0) continue;
    std::vector<std::string> fields = StatFields(candidate);
    // After the name: state, then the parent's pid.
    if (fields.size() > 1 && std::atoi(fields[1].c_str()) == pid) children.push_back(candidate);
  }
  ::closedir(proc);
  return children;
}

bool ProcessAlive(int pid) {
  std::vector<std::string> fields = StatFields(pid);
  // A process that has ended but is not yet waited for still has its entry, in state Z, and counts
  // as dead here.
  return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

double CpuSeconds(int pid) {
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
  std::vector<std::string> fields = StatFields(pid);
  if (fields.size() < 13) return 0;
  // The pid and the name are cut off and indices start at 0, so field 14 of the line is
  // fields[11]. With 100 ticks a second, 150 + 50 ticks make 2.0 seconds.
  double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool Session::Available() {
  int status = -1;
  RunProgram({"tmux", "-V"}, &status);
  return status == 0;
}

Session::Session(const SessionOptions& options) {
  static std::atomic<int> sessionsStarted{0};
  std::string pattern = (std::filesystem::temp_directory_path() / "oak_tmux_XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure directory_ and socket_ stay empty, which tells
  // the destructor that there is nothing to end or remove.
  if (::mkdtemp(pattern.data()) == nullptr) {
    startMessage_ = "no directory for the tmux server under " + pattern;
    return;
  }
  directory_ = pattern;
  socket_ = directory_ + "/server." + std::to_string(sessionsStarted++);
  {
    // The inner block closes the stream, so the settings are on disk before tmux reads them. With
    // remain-on-exit off the pane vanishes when its command ends, and later captures are empty.
    std::ofstream config(directory_ + "/tmux.conf");
    config << "set -g default-terminal \"" << options.term << "\"\n"
           << "set -g default-shell /bin/sh\n"
           << "set -g status off\n"
           << "set -g remain-on-exit off\n"
           << "set -s escape-time 0\n";
  }
  std::vector<std::string> start{"new-session", "-d",
                                 "-s",          "oak",
                                 "-x",          std::to_string(options.columns),
                                 "-y",          std::to_string(options.rows),
                                 "-c",          options.directory};
  for (const std::string& entry : options.environment) {
    start.push_back("-e");
    start.push_back(entry);
  }
  // The command goes last and as one argument, which tmux hands to the shell.
  start.push_back(options.command);
  int status = -1;
  // tmux explains a failed start on standard error, so that is collected too for startMessage_.
  const std::string said = RunProgram(Command(start), &status, true);
  started_ = status == 0;
  if (!started_)
    startMessage_ = "tmux new-session: exit status " + std::to_string(status) + ": " + Trimmed(said);
}

::testing::AssertionResult Session::started() const {
  if (started_) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << startMessage_;
}

Session::~Session() {
  // The server is reached through its socket in directory_, so it must be ended before the
  // directory is removed.
  if (!socket_.empty()) Run({"kill-server"});
  if (!directory_.empty()) {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

std::vector<std::string> Session::Command(std::vector<std::string> arguments) const {
  // Without TMUX, so that tests run from inside tmux start a server of their own.
  std::vector<std::string> argv{"env", "-u",    "TMUX", "tmux",
                                "-S",  socket_, "-f",   directory_ + "/tmux.conf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// Exit status and standard error are dropped: a tmux command that fails just yields an empty
// string.
std::string Session::Run(std::vector<std::string> arguments) const {
  return RunProgram(Command(std::move(arguments)));
}

void Session::SendKeys(const std::vector<std::string>& keyNames) const {
  std::vector<std::string> arguments{"send-keys", "-t", "oak"};
  arguments.insert(arguments.end(), keyNames.begin(), keyNames.end());
  Run(arguments);
}

void Session::SendText(std::string_view bytes) const {
  // With -l tmux looks up no key names: "Enter" arrives as five letters.
  Run({"send-keys", "-t", "oak", "-l", std::string(bytes)});
}

void Session::Paste(std::string_view text) const {
  Run({"set-buffer", "-b", "oak-paste", std::string(text)});
  // -p adds the paste marks if the program asked for them; -d deletes the buffer once it is
  // pasted.
  Run({"paste-buffer", "-p", "-d", "-b", "oak-paste", "-t", "oak"});
}

std::string Session::Capture() const { return Run({"capture-pane", "-p", "-t", "oak"}); }

std::string Session::CaptureWithAttributes() const {
  return Run({"capture-pane", "-p", "-e", "-t", "oak"});
}

bool Session::WaitForText(std::string_view text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The screen is read before the clock, so even a zero timeout looks once.
    if (Capture().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool Session::WaitForTextGone(std::string_view text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // An empty capture counts as gone too, so this also succeeds once the pane has closed.
    if (Capture().find(text) == std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool Session::WaitForInputTaken(std::chrono::milliseconds timeout) const {
  // O_NOCTTY keeps the pane's terminal from becoming this process's controlling terminal. An empty
  // name from PaneTty makes the open fail.
  int tty = ::open(PaneTty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return false;
  // tmux passes the keys on from its event loop, just after send-keys returns.
  std::this_thread::sleep_for(2 * kPollInterval);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool taken = false;
  for (;;) {
    int waiting = 0;
    // A failed ioctl counts as input still waiting and is tried again until the deadline.
    taken = ::ioctl(tty, FIONREAD, &waiting) == 0 && waiting == 0;
    if (taken || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  ::close(tty);
  return taken;
}

std::string Session::Format(std::string_view format) const {
  return Trimmed(Run({"display-message", "-p", "-t", "oak", std::string(format)}));
}

// Gives 0 when tmux has no answer, as after the pane has closed.
int Session::PanePid() const { return std::atoi(Format("#{pane_pid}").c_str()); }

std::string Session::PaneTty() const { return Format("#{pane_tty}"); }

std::string Session::TerminalModes() const {
#ifdef __linux__
  const char* deviceOption = "-F";
#else
  const char* deviceOption = "-f";  // the BSD stty's spelling
#endif
  // The device is named because standard input is /dev/null under RunProgram, and stty would
  // otherwise ask about that.
  return Trimmed(RunProgram({"stty", "-g", deviceOption, PaneTty()}));
}

void Session::Resize(int columns, int rows) const {
  Run({"resize-window", "-t", "oak", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

// It is the session's only pane unless the program opened more, so the session ends with it.
void Session::KillPane() const { Run({"kill-pane", "-t", "oak"}); }

}  // namespace oak::tmux
