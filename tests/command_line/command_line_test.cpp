// SPDX-License-Identifier: MIT
// The programs' command lines without a terminal: --help, --version and
// mistakes are answered on the right stream with the right status and touch
// nothing in the current directory; oakmake names the real reason when it
// cannot create its files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = OAK_PROGRAM_DIR;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
  int status = -1;  // the exit status, or -1 when a signal ended the program
  std::string out, err;
};

struct RunOptions {
  fs::path directory;
  std::optional<uid_t> user = std::nullopt;  // run as this user (and group), from root
  fs::path output = {};                      // standard output goes here instead of a file
};

// Runs argv in its own session (so without a controlling terminal), stdin
// from /dev/null, stdout and stderr into files outside the directory.
Outcome RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  std::string pattern = (fs::temp_directory_path() / "oak_cli_out_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  const fs::path streams = pattern;
  const std::string outName = (streams / "out").string(), errName = (streams / "err").string();
  std::vector<char*> words;
  std::vector<std::string> copy = argv;
  for (std::string& word : copy) words.push_back(word.data());
  words.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    int in = ::open("/dev/null", O_RDONLY);
    const std::string outPath = options.output.empty() ? outName : options.output.string();
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      _exit(126);
    if (options.user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 || ::setuid(*options.user) != 0))
      _exit(126);
    if (::chdir(options.directory.c_str()) != 0) _exit(126);
    ::execv(words[0], words.data());
    _exit(127);
  }
  Outcome run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadFile(streams / "out");
  run.err = ReadFile(streams / "err");
  fs::remove_all(streams);
  return run;
}

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (fs::temp_directory_path() / "oak_cli_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDirectory() {
    if (path_.empty()) return;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every file of a directory with its content.
std::map<std::string, std::string> Contents(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

// A directory set up as a new installation: the default files, a database
// and a member list, with "No" in the health flag as after an unclean end.
void MakeInstallation(const fs::path& directory) {
  const fs::path data =
      fs::path(std::getenv("OAK_SOURCE_DIR") ? std::getenv("OAK_SOURCE_DIR") : ".") / "data";
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename() != "CMakeLists.txt")
      fs::copy_file(entry.path(), directory / entry.path().filename());
  }
  for (const char* program : {"oakmake", "sample_members"}) {
    ASSERT_EQ(RunProgram({(kPrograms / program).string()}, {directory}).status, 0) << program;
  }
  std::ofstream(directory / "Normal.fil", std::ios::binary) << "No\r\n";
}

enum class Answer { kUsage, kVersion, kUsageMistake };

struct Case {
  const char* program;
  std::vector<std::string> arguments;
  Answer answer;
};

const Case kCases[] = {
    {"oakstats", {"--help"}, Answer::kUsage},
    {"oakstats", {"--version"}, Answer::kVersion},
    {"oakstats", {"--colour"}, Answer::kUsageMistake},
    {"oakstats", {"-h"}, Answer::kUsageMistake},
    {"oakstats", {"members.lst"}, Answer::kUsageMistake},
    {"oakstats", {"--help", "now"}, Answer::kUsageMistake},
    {"oakstats", {"--no-mouse", "--help"}, Answer::kUsageMistake},
    {"oakstats", {"--no-mouse", "now"}, Answer::kUsageMistake},
    {"oakmake", {"--help"}, Answer::kUsage},
    {"oakmake", {"--version"}, Answer::kVersion},
    {"oakmake", {"--force"}, Answer::kUsageMistake},
    {"oakmake", {"here"}, Answer::kUsageMistake},
    {"oakmake", {"--defaults", "here"}, Answer::kUsageMistake},
    {"Reindex", {"--help"}, Answer::kUsage},
    {"Reindex", {"--version"}, Answer::kVersion},
    {"Reindex", {"--all"}, Answer::kUsageMistake},
    {"Reindex", {"oakstats"}, Answer::kUsageMistake},
    {"oakdb", {"--help"}, Answer::kUsage},
    {"oakdb", {"--version"}, Answer::kVersion},
    {"oakdb", {"--colour"}, Answer::kUsageMistake},
    {"oakdb", {"--colour", "red", "check"}, Answer::kUsageMistake},
    {"oakdb", {"-h"}, Answer::kUsage},
    {"oakdb", {"check", "--version"}, Answer::kVersion},
};

// Each case in an empty directory and in an installation whose last run did
// not end normally (where a start of oakstats would rebuild, import and
// rewrite the health flag).
TEST(CommandLine, AnsweredWithoutTouchingTheDirectory) {
  TempDirectory empty, installation;
  MakeInstallation(installation.path());
  for (const fs::path& directory : {empty.path(), installation.path()}) {
    const auto before = Contents(directory);
    for (const Case& c : kCases) {
      std::vector<std::string> argv{(kPrograms / c.program).string()};
      argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
      const Outcome run = RunProgram(argv, {directory});
      const std::string usage = std::string("usage: ") + c.program;
      SCOPED_TRACE(testing::PrintToString(argv) + " in " + directory.string());
      switch (c.answer) {
        case Answer::kUsage:
          EXPECT_EQ(run.status, 0);
          EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
          EXPECT_EQ(run.err, "");
          break;
        case Answer::kVersion:
          EXPECT_EQ(run.status, 0);
          EXPECT_EQ(run.out, std::string(c.program) + " 1.00\n");
          EXPECT_EQ(run.err, "");
          break;
        case Answer::kUsageMistake: {
          EXPECT_EQ(run.status, 2);
          EXPECT_EQ(run.out, "");
          // oakdb points to its long help; the others print their short usage.
          const std::string pointer = std::string(c.program) == "oakdb" ? "Try 'oakdb --help'" : usage;
          EXPECT_NE(run.err.find(pointer), std::string::npos) << run.err;
          const bool afterOption = c.arguments.size() > 1 && c.arguments[0].starts_with("--");
          EXPECT_NE(run.err.find(afterOption && c.program != std::string("oakdb") ? c.arguments[1]
                                                                                  : c.arguments[0]),
                    std::string::npos)
              << "the message names the word not understood: " << run.err;
          break;
        }
      }
      EXPECT_EQ(Contents(directory), before);
    }
  }
}

// The usage of the programs without arguments says that they take none.
TEST(CommandLine, UsageSaysNoArgumentsAreTaken) {
  TempDirectory directory;
  for (const char* program : {"oakstats", "oakmake", "Reindex"}) {
    const Outcome run = RunProgram({(kPrograms / program).string(), "--help"}, {directory.path()});
    EXPECT_NE(run.out.find("Takes no other arguments."), std::string::npos) << program << ": " << run.out;
  }
}

// oakmake where it cannot create its files: the system's own reason, status
// 1, and nothing left behind for the next run to stumble on.
struct Refusal {
  int status = -1;
  std::string err;
  std::string left;  // the directory's names after the run
};

void ExpectRefused(const Refusal& refusal, const std::string& reason) {
  EXPECT_EQ(refusal.status, 1);
  EXPECT_NE(refusal.err.find("oakmake: "), std::string::npos) << refusal.err;
  EXPECT_NE(refusal.err.find(reason), std::string::npos) << refusal.err;
  EXPECT_EQ(refusal.left, "") << "left behind";
}

TEST(CommandLine, OakmakeInADirectoryItMayNotWrite) {
  TempDirectory directory;
  // Root writes wherever the mode bits say no; an unprivileged user does not.
  RunOptions options{directory.path()};
  if (::geteuid() == 0) {
    options.user = 65534;
    fs::permissions(directory.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    if (RunProgram({(kPrograms / "oakmake").string(), "--version"}, options).status != 0) {
      GTEST_SKIP() << "the build cannot be run as an unprivileged user";
    }
  } else {
    fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  const Outcome run = RunProgram({(kPrograms / "oakmake").string()}, options);
  std::string left;
  for (const auto& entry : fs::directory_iterator(directory.path())) left += entry.path().filename().string();
  ExpectRefused({run.status, run.err, left}, "Permission denied");
}

// A file system mounted just for oakmake, in a mount namespace of its own
// (unprivileged through a user namespace where the system allows it).
std::optional<Refusal> OakmakeOnFileSystem(const std::string& mountOptions) {
  TempDirectory scratch;
  const fs::path mount = scratch.path() / "mnt";
  fs::create_directory(mount);
  const std::string script = "mount -t tmpfs -o " + mountOptions +
                             " oak \"$1\" || exit 125\n"
                             "cd \"$1\" && \"$2\" 2>\"$3/err\"; echo $? >\"$3/status\"; ls -A >\"$3/left\"\n";
  for (const char* isolate : {"-rm", "-m"}) {
    const Outcome run =
        RunProgram({"/usr/bin/unshare", isolate, "/bin/sh", "-c", script, "sh", mount.string(),
                    (kPrograms / "oakmake").string(), scratch.path().string()},
                   {scratch.path()});
    if (run.status == 0 && fs::exists(scratch.path() / "status")) {
      return Refusal{std::atoi(ReadFile(scratch.path() / "status").c_str()), ReadFile(scratch.path() / "err"),
                     ReadFile(scratch.path() / "left")};
    }
  }
  return std::nullopt;
}

TEST(CommandLine, OakmakeOnAReadOnlyFileSystem) {
  std::optional<Refusal> refusal = OakmakeOnFileSystem("ro");
  if (!refusal) GTEST_SKIP() << "no mount namespace here (unshare)";
  ExpectRefused(*refusal, "Read-only file system");
}

// One page of space: the index fits, the data file does not.
TEST(CommandLine, OakmakeOnAFullFileSystem) {
  std::optional<Refusal> refusal = OakmakeOnFileSystem("size=4k");
  if (!refusal) GTEST_SKIP() << "no mount namespace here (unshare)";
  ExpectRefused(*refusal, "No space left on device");
}

// Output that cannot be written is a failure of every program, with the
// system's reason, as the GNU tools give it: here a full device.
TEST(CommandLine, OutputThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDirectory directory;
  MakeInstallation(directory.path());
  // A history of one entry, for oakdb history to print.
  const fs::path oakdb = kPrograms / "oakdb";
  // The history's record: a bucket of 64 entries (stats/history.h).
  constexpr std::size_t kBucketRecord = 1690;
  ASSERT_EQ(RunProgram({oakdb.string(), "--index", "history.dbi", "create", "20", std::to_string(kBucketRecord),
                        "history.dbd"},
                       {directory.path()})
                .status,
            0);
  // A bucket of one entry: the key, the count, the time, the totals.
  const std::string bucket = "5a656420202020202020202020202020" "00000064" "0100" "64000000" "04002201";
  std::ofstream(directory.path() / "entry")
      << "put " << bucket << std::string(2 * (kBucketRecord - 4) - bucket.size(), '0') << "\n";
  ASSERT_EQ(RunProgram({"/bin/sh", "-c", "'" + oakdb.string() + "' --index history.dbi batch < entry"},
                       {directory.path()})
                .status,
            0);
  struct Failing {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {{"oakdb", "dump"}, 3},          {{"oakdb", "check"}, 3},   {{"oakdb", "rank", "scoring"}, 3},
      {{"oakdb", "history", "Zed"}, 3}, {{"oakdb", "--version"}, 3}, {{"Reindex"}, 1},
      {{"oakmake", "--help"}, 1},      {{"oakstats", "--version"}, 1},
  };
  for (Failing& c : cases) {
    c.argv[0] = (kPrograms / c.argv[0]).string();
    Outcome run = RunProgram(c.argv, {directory.path(), std::nullopt, "/dev/full"});
    EXPECT_EQ(run.status, c.status) << c.argv[0] << " " << c.argv.back() << ": " << run.err;
    EXPECT_NE(run.err.find(": standard output: write error: No space left on device\n"), std::string::npos)
        << c.argv.back() << ": " << run.err;
    Outcome fine = RunProgram(c.argv, {directory.path()});
    EXPECT_EQ(fine.status, 0) << c.argv.back() << ": " << fine.err;
  }
}

}  // namespace
