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

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/file_descriptor.h"

namespace oak {

int RunProgramQuietly(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDirectory, const HandedDescriptors& handed) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (FileDescriptor null(::open("/dev/null", O_RDWR)); null.IsOpen()) {
      for (int stream : {0, 1, 2}) ::dup2(null.get(), stream);
      if (null.get() <= 2) null.release();  // it is one of the three itself
    }
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(127);
    // The caller opens everything close-on-exec; the handed descriptors stay.
    for (int fd : handed.descriptors) ::fcntl(fd, F_SETFD, 0);
    if (!handed.variable.empty() && ::setenv(handed.variable.c_str(), handed.text.c_str(), 1) != 0) ::_exit(127);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  return code == 127 ? -1 : code;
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
