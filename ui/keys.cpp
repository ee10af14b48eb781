#include "ui/keys.h"

namespace oak::ui {

void InitKeyCodes() {}

}  // namespace oak::ui
