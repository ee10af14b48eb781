// SPDX-License-Identifier: MIT
// A driver for tests that run a program in a real terminal: a detached tmux
// session on a server of its own, with keys sent in and the screen read back
// as text or with its colours.
//
//   oak::tmux::Session session({.command = "./oakstats", .directory = dir,
//                               .environment = {"LANG=C.UTF-8"}});
//   session.WaitForText("Main Menu", std::chrono::seconds(10));
//   session.SendKeys({"Down", "Enter"});
//
// Key names are those of tmux send-keys (Enter, Escape, F1, Up, BTab, C-c).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace oak::tmux {

struct SessionOptions {
  std::string command;  // run by /bin/sh -c
  std::string directory = ".";
  std::vector<std::string> environment;  // NAME=value entries for the pane
  int columns = 80;
  int rows = 25;
  std::string term = "tmux-256color";
};

class Session {
 public:
  // Whether tmux can be run here; tests skip when it cannot.
  static bool Available();

  explicit Session(const SessionOptions& options);
  ~Session();  // ends the session and its server
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Success, or a failure that carries what tmux said, so that
  // ASSERT_TRUE(session.started()) shows why the start failed.
  ::testing::AssertionResult started() const;

  void SendKeys(const std::vector<std::string>& keyNames) const;
  // Sends the bytes as they stand (escape sequences included).
  void SendText(std::string_view bytes) const;
  // Pastes the text as a terminal does: between the marks of a bracketed
  // paste when the program has asked for them.
  void Paste(std::string_view text) const;

  // The visible screen, one line per row; with attributes, the colours and
  // other attributes appear as the escape sequences that set them.
  std::string Capture() const;
  std::string CaptureWithAttributes() const;
  // Polls the screen until the text appears; false when the time runs out.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout) const;
  bool WaitForTextGone(std::string_view text, std::chrono::milliseconds timeout) const;
  // Waits until the program in the pane has read every byte sent to it
  // (the terminal's input queue is empty); false when the time runs out.
  bool WaitForInputTaken(std::chrono::milliseconds timeout) const;

  // A tmux format of the pane, such as "#{alternate_on}".
  std::string Format(std::string_view format) const;
  int PanePid() const;
  std::string PaneTty() const;
  // `stty -g` of the pane's terminal: the terminal modes in one line.
  std::string TerminalModes() const;
  void Resize(int columns, int rows) const;
  // Closes the pane, as when a terminal window is closed.
  void KillPane() const;

 private:
  std::vector<std::string> Command(std::vector<std::string> arguments) const;
  std::string Run(std::vector<std::string> arguments) const;

  std::string directory_;  // a temporary directory with the server's files
  std::string socket_;
  bool started_ = false;
  std::string startMessage_;  // tmux's output when the start failed
};

// Runs a program (no shell) and returns its standard output, with its
// standard error too when `withErrors`; status gets the exit status, or
// 128 + the signal that ended it.
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr, bool withErrors = false);

// The processes whose parent is pid.
std::vector<int> ChildProcesses(int pid);
bool ProcessAlive(int pid);
// User plus system CPU time used so far by a process, in seconds.
double CpuSeconds(int pid);

}  // namespace oak::tmux
