// SPDX-License-Identifier: MIT
#include "ui/frame_styles.h"

#include "platform/error.h"

namespace oak::ui {

const FrameChars& FrameStyle(int style) { return At(frameStyles, style, "frameStyles"); }

}  // namespace oak::ui
