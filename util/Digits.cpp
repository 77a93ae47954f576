// The digit test.
#include "util/Digits.h"

namespace transita {

bool IsAllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace transita
