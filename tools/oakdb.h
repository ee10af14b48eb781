// SPDX-License-Identifier: MIT
// oakdb, the database's command-line tool: check, dump, create and script a
// database from the shell.
//
//   oakdb [--index=NAME] [--cache=N] [--wait=SECONDS] COMMAND [ARGS]
//
// Options may stand before or after the command (getopt_long); "--" ends
// them. A usage mistake is one line and a pointer to --help, status 2.
//
// A command that writes holds the database's exclusive lock, one that only
// reads a shared lock, and writes nothing, so it works on read-only files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace oak::tools {

// Exit statuses: those of platform/command_line.h.
using oak::kExitFailure;
using oak::kExitOk;
using oak::kExitProblems;
using oak::kExitUsage;

struct OakdbOptions {
  std::string indexName = "oakstats.dbi";
  int cacheBuffers = 0;  // 0 keeps the engine's default
  int waitSeconds = 0;   // how long to wait for a database another program holds
  bool csv = false;      // rank, history: a CSV table
  std::string htmlFile;  // report: the page's file, "-" for standard output
  std::string importTime;  // import: the time the history records, as given; empty for now
  // rank, season, report: --min-rounds, the groups and the season's dates,
  // as words ("--tee", "Ladies"), checked by the command
  std::vector<std::string> rankingWords;
};

// The whole program; `args` are the words after the program name.
int RunOakdb(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace oak::tools
