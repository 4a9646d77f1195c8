// Module loading and the log callback, with stand-in modules: what the host does with modules that are not usable
// plugins, and that every line a module logs reaches the host's log.
#include "host/module.h"

#include <gtest/gtest.h>

#include "host/loaded_plugin.h"

namespace {

TEST(ModuleLog, LinesFromTheCallbackReachTheLogAndTheEcho) {
  host::ClearLog();
  std::vector<std::string> echoed;
  // The echo holds a reference to the local vector, so it has to be removed before this test
  // returns. Otherwise a line logged by a later test would write to a dead object.
  host::SetLogEcho([&](const std::string& line) { echoed.push_back(line); });
  host::Module module;
  std::string error;
  ASSERT_TRUE(module.Load(FX_LOGGING_MODULE, &error)) << error;
  EXPECT_TRUE(module.hasLogCallback());
  module.CallU(ffgl::FF_GET_NUM_PARAMETERS, 0);
  module.CallU(ffgl::FF_INITIALISE_V2, 0);
  host::SetLogEcho(nullptr);
  EXPECT_EQ(host::LogLines(), (std::vector<std::string>{"plugMain code 4", "plugMain code 34"}));
  EXPECT_EQ(echoed, host::LogLines());
}

// This module answers the info request with 0xFFFFFFFF, which is not null. Open has to recognise
// that as failure before treating it as a pointer to a record.
TEST(ModuleLog, AModuleWithoutInfoIsRefusedAsAPlugin) {
  host::LoadedPlugin plugin;
  std::string error;
  EXPECT_FALSE(plugin.Open(FX_LOGGING_MODULE, &error));
  EXPECT_NE(error.find("no info record"), std::string::npos) << error;
  EXPECT_FALSE(plugin.open());
}

TEST(ModuleLoad, AModuleWithoutPlugMainIsRefused) {
  host::Module module;
  std::string error;
  EXPECT_FALSE(module.Load(FX_NOT_A_PLUGIN, &error));
  EXPECT_NE(error.find("no plugMain"), std::string::npos) << error;
  EXPECT_FALSE(module.loaded());
  EXPECT_EQ(module.CallU(ffgl::FF_GET_INFO, 0), ffgl::FF_FAIL) << "an empty module answers failure";
}

TEST(ModuleLoad, AMissingFileIsNamed) {
  host::Module module;
  std::string error;
  EXPECT_FALSE(module.Load("/nonexistent/plugin.so", &error));
  EXPECT_NE(error.find("/nonexistent/plugin.so"), std::string::npos) << error;
}

// On Linux the dynamic loader would find this name in its search path, so success here would mean
// the bare name had reached it unchanged.
TEST(ModuleLoad, ABareNameIsNotSearchedOnTheLibraryPath) {
  host::Module module;
  std::string error;
  EXPECT_FALSE(module.Load("libc.so.6", &error)) << "only the file named, relative to the working directory";
}

}  // namespace
