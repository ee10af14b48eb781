// SPDX-License-Identifier: MIT
#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#elif defined(__FreeBSD__) || defined(__DragonFly__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/file_descriptor.h"

namespace oak {

ProgramOutcome RunProgramQuietly(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingDirectory, const HandedDescriptors& handed) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ProgramOutcome outcome;
  int errorPipe[2];
  if (::pipe(errorPipe) != 0) return outcome;
  FileDescriptor errorRead(errorPipe[0]);
  FileDescriptor errorWrite(errorPipe[1]);
  // Neither end goes to the program by inheritance: the write end becomes
  // its standard error.
  for (int fd : errorPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  pid_t pid = ::fork();
  if (pid < 0) return outcome;
  if (pid == 0) {
    if (FileDescriptor null(::open("/dev/null", O_RDWR)); null.IsOpen()) {
      for (int stream : {0, 1}) ::dup2(null.get(), stream);
      if (null.get() <= 2) null.release();  // it is one of the streams itself
    }
    ::dup2(errorWrite.get(), 2);
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    // The caller opens everything close-on-exec; the handed descriptors stay.
    for (int fd : handed.descriptors) ::fcntl(fd, F_SETFD, 0);
    if (!handed.variable.empty() && ::setenv(handed.variable.c_str(), handed.text.c_str(), 1) != 0) ::_exit(127);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  errorWrite.Close();
  // Read to the end, so that a talkative program never blocks on the pipe;
  // only the start is kept.
  char chunk[1024];
  for (;;) {
    ssize_t got = ::read(errorRead.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const std::size_t room = kKeptErrorOutput - outcome.errorOutput.size();
    outcome.errorOutput.append(chunk, std::min(room, static_cast<std::size_t>(got)));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  if (!WIFEXITED(status)) return outcome;
  int code = WEXITSTATUS(status);
  outcome.status = code == 127 ? -1 : code;
  return outcome;
}

namespace {

// The full path of the running program's file; empty when it cannot be told.
std::string RunningProgramPath() {
#if defined(__linux__) || defined(__NetBSD__)
#if defined(__linux__)
  const char* link = "/proc/self/exe";
#else
  const char* link = "/proc/curproc/exe";
#endif
  char path[PATH_MAX];
  ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
#elif defined(__APPLE__)
  // The path the program was started by, which may hold links: resolved.
  char given[PATH_MAX];
  std::uint32_t size = sizeof given;
  char resolved[PATH_MAX];
  if (::_NSGetExecutablePath(given, &size) != 0 || ::realpath(given, resolved) == nullptr) return {};
  return resolved;
#elif defined(__FreeBSD__) || defined(__DragonFly__)
  int query[] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
  char path[PATH_MAX];
  std::size_t size = sizeof path;
  if (::sysctl(query, 4, path, &size, nullptr, 0) != 0 || size == 0) return {};
  return path;
#else
  // No way to ask here: callers fall back on looking programs up on PATH.
  return {};
#endif
}

}  // namespace

std::string RunningProgramDirectory() {
  std::string full = RunningProgramPath();
  std::size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string CurrentDirectory() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string();
}

}  // namespace oak
