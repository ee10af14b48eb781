/*
 * Builds the player form's exit keys as one string whose zero bytes are data, so its length must
 * come from size().
 */
#include "stats/app_state.h"

namespace oak::stats {

std::string StandardEntryKeys() {
  std::string keys = "\x1b\r";
  auto addExtended = [&keys](int scanCode) {
    keys += '\0';
    keys += static_cast<char>(scanCode);
  };
  for (int scan : {71, 79, 72, 80}) addExtended(scan);
  for (int scan = 59; scan <= 68; ++scan) addExtended(scan);
  addExtended(73);
  addExtended(81);
  return keys;
}

}  // namespace oak::stats
