// SPDX-License-Identifier: MIT
// sample_members [COUNT]: writes a plausible "members.lst" of COUNT players
// (40 when not given) into the current directory, for a demonstration. An
// existing member list is never replaced.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/files.h"
#include "shell/sample_members.h"
#include "stats/member_exchange.h"

int main(int argc, char** argv) {
  int count = oak::shell::kSampleMemberCount;
  if (argc > 2 || (argc == 2 && (count = std::atoi(argv[1])) <= 0)) {
    std::fprintf(stderr, "usage: sample_members [COUNT]\n");
    return 2;
  }
  const std::string name = oak::stats::kMemberListName;
  if (oak::FileExists(name)) {
    std::fprintf(stderr, "sample_members: %s exists; nothing written\n", name.c_str());
    return 1;
  }
  try {
    oak::WriteWholeFile(name, oak::shell::SampleMemberList(count));
  } catch (const oak::RuntimeError& e) {
    std::fprintf(stderr, "sample_members: %s\n", e.what());
    return 1;
  }
  std::printf("%s: %d players\n", name.c_str(), count);
  return 0;
}
