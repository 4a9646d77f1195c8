// Which plugin module the end-to-end tests load: the one this build made (FX_MODULE_PATH, compiled in), or, when the
// environment variable FX_TEST_MODULE names one, that one instead, so that the same tests run against a module
// built elsewhere (the binary inside a shipped QelFxThermal.bundle, say: tools/macos/check_on_mac.sh).
#pragma once

namespace fxtest {

// FX_TEST_MODULE when it is set and not empty, else the module this build made. Read on every call.
const char* ModulePath();

}  // namespace fxtest
