// Support for the end-to-end tests: the real plugin module opened once per test binary through the headless host,
// a GL fixture with the host's context current, pictures to feed it and the GL baseline check.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/gl_state.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/loaded_plugin.h"
#include "tests/host/module_path.h"
#include "tests/host/thread_count.h"
#include "tests/support/gl_test.h"

namespace fxtest {

// The plugin module under test (ModulePath()), opened (loaded, initialised, metadata read) on first use; stays open.
host::LoadedPlugin& ThermalPlugin();

// An opaque test picture: colour gradients with a bright disc and a dark bar, so that no two regions look alike.
host::Image TestPicture(int width, int height);

// The bundled sample picture (media/astronaut.png: one astronaut, face and upper body), read once.
const host::Image& SamplePicture();

// A joined thread can stay listed for a moment after the join returns: waits (up to 20 s) until the count is down to
// `most`, and returns the count.
int ThreadsDownTo(int most);
// The count once threads that earlier work ended have left the list.
int SettledThreads();

// The largest difference of any channel between two pictures of one size (256 when the sizes differ).
int MaxDifference(const host::Image& a, const host::Image& b);

// Records a test failure naming `after` for every piece of GL state away from the baseline.
void ExpectBaseline(GLuint hostFbo, const std::string& after);

class PluginTest : public GlTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Instantiates `instance` at width x height with the test picture as its input; checks the baseline after it.
  void Start(host::Instance& instance, int width, int height);
  const host::LoadedPlugin& plugin() const { return ThermalPlugin(); }
  uint32_t Index(const char* name) const;

  host::Instance instance_;
};

}  // namespace fxtest
