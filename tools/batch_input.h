// SPDX-License-Identifier: MIT
// Standard input of `oakdb batch`: read from a descriptor in blocks, with
// the answers written so far flushed before each read, that is whenever no
// more input is at hand. A caller who waits for each answer before sending
// the next line gets it at once; a script read from a file costs one write
// of answers per block instead of one per line. Once the answers cannot be
// delivered, the input ends.
#pragma once

#include <ostream>
#include <streambuf>
#include <vector>

namespace oak::tools {

class BatchInput : public std::streambuf {
 public:
  BatchInput(int fd, std::ostream& answers) : fd_(fd), answers_(answers) {}

 protected:
  // A failure to read is a run-time error naming standard input.
  int_type underflow() override;

 private:
  int fd_;
  std::ostream& answers_;
  std::vector<char> block_;
};

}  // namespace oak::tools
