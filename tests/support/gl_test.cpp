/*
 * Creates the 4.1 context on first use and keeps it until the process ends.
 */
#include "tests/support/gl_test.h"

namespace fxtest {

host::GlContext& Context() {
  static host::GlContext* context = [] {
    auto* made = new host::GlContext;
    made->Create(4, 1);
    return made;
  }();
  return *context;
}

}  // namespace fxtest
