// SPDX-License-Identifier: MIT
#include "stats/member_list_print.h"

#include <sys/stat.h>

#include "platform/files.h"

namespace oak::stats {
namespace {

// FNV-1a over the bytes: a change of any byte changes it.
std::uint64_t Checksum(const std::string& content) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : content) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The time of the file's last change, in nanoseconds.
std::int64_t ChangedNs(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& changed = st.st_mtimespec;
#else
  const struct timespec& changed = st.st_mtim;
#endif
  return std::int64_t{changed.tv_sec} * 1000000000 + changed.tv_nsec;
}

}  // namespace

MemberListPrint TakeMemberListPrint(const std::string& name, const std::string& content) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return {};
  return {true, static_cast<std::int64_t>(content.size()), ChangedNs(st), Checksum(content)};
}

bool MemberListChanged(const std::string& name, const MemberListPrint& seen) {
  if (!seen.taken) return false;
  if (!FileExists(name)) return true;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return true;
  if (st.st_size != seen.size || ChangedNs(st) != seen.changedNs) return true;
  return Checksum(ReadWholeFile(name)) != seen.checksum;
}

}  // namespace oak::stats
