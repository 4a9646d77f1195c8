/*
 * Chooses between an environment value and a build-time path, copying neither.
 */
#include "tests/host/module_path.h"

#include <cstdlib>

namespace fxtest {

const char* ModulePath() {
  const char* chosen = std::getenv("FX_TEST_MODULE");
  return chosen && *chosen ? chosen : FX_MODULE_PATH;
}

}  // namespace fxtest
