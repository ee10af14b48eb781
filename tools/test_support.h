// SPDX-License-Identifier: MIT
// Helpers of the tools' tests: a fresh working directory per test, the
// built programs, and databases made through the engine.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/status.h"
#include "platform/files.h"
#include "platform/process.h"

extern char** environ;

namespace oak::tools::testing {

// Runs each test in a temporary directory of its own, the current directory
// of the engine and the tools.
class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "oak-tools-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }
  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

// A program of the build: in OAK_BINARY_DIR's bin directory, else beside
// the test program (every program is built into one directory).
inline std::string ProgramPath(const std::string& name) {
  if (const char* binary = std::getenv("OAK_BINARY_DIR")) {
    std::filesystem::path path = std::filesystem::path(binary) / "bin" / name;
    if (std::filesystem::exists(path)) return path.string();
  }
  return (std::filesystem::path(RunningProgramDirectory()) / name).string();
}

struct ProgramResult {
  int exitStatus = -1;  // -1 when it ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs a program in the current directory with `input` as standard input.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& input = "") {
  WriteWholeFile("program.in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "program.in", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "program.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "program.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ProgramResult result;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadWholeFile("program.out");
  result.err = ReadWholeFile("program.err");
  for (const char* name : {"program.in", "program.out", "program.err"}) DeleteFile(name);
  return result;
}

// `oakdb batch` with pipes on both ends.
class BatchProcess {
 public:
  // Runs `program` with `args` (by default the one word "batch"), its
  // standard error going to `errorFile`.
  explicit BatchProcess(const std::string& program, std::vector<std::string> args = {"batch"},
                        const std::string& errorFile = "/dev/null") {
    int input[2], output[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      int null = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(null, 2);
      for (int fd : {input[0], input[1], output[0], output[1], null}) ::close(fd);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    toChild_ = input[1];
    fromChild_ = output[0];
  }
  ~BatchProcess() {
    Wait();
    ::close(fromChild_);
  }

  void Send(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t w = ::write(toChild_, line.data() + done, line.size() - done);
      ASSERT_GT(w, 0) << "the batch process has gone";
      done += static_cast<std::size_t>(w);
    }
  }

  // The next line the process writes; nothing once it has closed its
  // output, or when no whole line comes within `seconds` (a test then fails
  // instead of waiting for ever).
  std::optional<std::string> ReadLine(int seconds = 60) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    std::size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd ready{fromChild_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        ADD_FAILURE() << "no answer within " << seconds << " s";
        return std::nullopt;
      }
      char buffer[4096];
      ssize_t got = ::read(fromChild_, buffer, sizeof buffer);
      if (got <= 0) {
        if (pending_.empty()) return std::nullopt;
        return std::exchange(pending_, std::string());
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
  }

  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }

  // Ends the input and waits: the exit status, or -1 after a signal.
  int Wait() {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;  // read, not yet taken by ReadLine
};

// Writes the files Reindex reads for a database `base` of key length K and
// record length L: "Files.Dat" and base + ".DD".
inline void WriteDefinitions(const std::string& base, int keyLength, int recordLength) {
  WriteWholeFile("Files.Dat", base + "\r\n");
  WriteWholeFile(base + ".DD", "Test records\r\n" + std::to_string(recordLength) + "\r\n" +
                                   std::to_string(keyLength) + "\r\nKey,A," + std::to_string(keyLength) +
                                   "\r\nRest,A," + std::to_string(recordLength - 4 - keyLength) + "\r\n");
}

// An engine with database 1 created or opened.
class EngineSession {
 public:
  void Create(const std::string& indexName, int keyLength, const std::string& dataName, int recordLength) {
    engine.DbInit();
    engine.DbCreate(1, fileNumber, indexName, static_cast<std::int16_t>(keyLength), dataName,
                    static_cast<std::int16_t>(recordLength));
    ASSERT_EQ(engine.dbStatus, db::kOk);
    keyLength_ = keyLength;
  }
  void Open(const std::string& indexName) {
    engine.DbInit();
    std::int16_t k = 0, l = 0;
    engine.DbOpen(1, fileNumber, indexName, k, l);
    ASSERT_EQ(engine.dbStatus, db::kOk);
    keyLength_ = k;
  }
  // Stores the application bytes (5 to L; the key first) as a record.
  std::int16_t Put(const std::string& bytes) {
    auto buffer = engine.RecordBuffer(fileNumber);
    std::string padded = bytes;
    padded.resize(buffer.size() - 4, ' ');
    std::copy(padded.begin(), padded.end(), buffer.begin() + 4);
    engine.DbWrite(1, padded.substr(0, static_cast<std::size_t>(keyLength_)));
    return engine.dbStatus;
  }
  std::int16_t Delete(const std::string& key) {
    engine.DbDelete(1, key);
    return engine.dbStatus;
  }
  // The application bytes stored under `key`, or empty when absent.
  std::string Get(const std::string& key) {
    engine.DbReadByKey(1, key);
    if (engine.dbStatus != db::kOk) return {};
    auto buffer = engine.RecordBuffer(fileNumber);
    return std::string(buffer.begin() + 4, buffer.end());
  }
  void Close() { engine.DbClose(1); }

  db::Engine engine;
  std::int16_t fileNumber = 0;

 private:
  int keyLength_ = 0;
};

}  // namespace oak::tools::testing
