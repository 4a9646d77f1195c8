/*
 * Adds characters to the last name and opens another at each bar, so "A|" gives "A" and "".
 */
#include <string>
#include <vector>

#include "effect/effect.h"

namespace fx {

std::vector<std::string> OptionNames(const char* options) {
  std::vector<std::string> names(1);
  for (const char* p = options ? options : ""; *p; ++p) {
    if (*p == '|') {
      names.emplace_back();
    } else {
      names.back() += *p;
    }
  }
  return names;
}

}  // namespace fx
