// SPDX-License-Identifier: MIT
#include "platform/error.h"

namespace oak {

// Builds and throws the run-time error; the base class is initialised first, so its message reads
// detail before detail_ takes the text over.
RuntimeError::RuntimeError(int code, std::string detail, std::source_location where)
    : std::runtime_error("run-time error " + std::to_string(code) +
                         (detail.empty() ? std::string() : " (" + detail + ")")),
      code_(code),
      detail_(std::move(detail)),
      where_(where) {}

void Raise(int code, std::string detail, std::source_location where) {
  throw RuntimeError(code, std::move(detail), where);
}

}  // namespace oak
