// SPDX-License-Identifier: MIT
// Where a write of a whole file lands, and the temporary file it is written
// to first: nothing planted under either name is followed or overwritten.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/file_descriptor.h"

namespace oak {

struct WriteTarget {
  std::string path;   // the file to be replaced: the name, or where its links end
  mode_t mode = 0;    // its permissions, kept by the file that replaces it
  bool exists = false;
};

// The file a write to `name` replaces: `name` itself, or for a symbolic
// link the file at the end of its links, so that the link stays and the
// program that reads through it sees the new content. A link to a missing
// file, and anything but an ordinary file (a FIFO, a device, a directory),
// is the run-time error 5 at once.
WriteTarget ResolveWriteTarget(const std::string& name);

// Creates the temporary `temp` beside the target, new (O_EXCL | O_NOFOLLOW:
// a file or a link left under that name is removed, never followed), with
// the target's permissions.
FileDescriptor CreateTemporary(const std::string& temp, const WriteTarget& target);

}  // namespace oak
