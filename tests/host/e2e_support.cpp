#include "tests/host/e2e_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace fxtest {

host::LoadedPlugin& ThermalPlugin() {
  static host::LoadedPlugin* plugin = [] {
    auto* opened = new host::LoadedPlugin;  // kept open for the whole test binary
    std::string error;
    if (!opened->Open(ModulePath(), &error)) ADD_FAILURE() << error;
    return opened;
  }();
  return *plugin;
}

host::Image TestPicture(int width, int height) {
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
      const float dx = u - 0.35f, dy = v - 0.4f;
      const bool disc = dx * dx + dy * dy < 0.04f;
      const bool bar = u > 0.7f && u < 0.85f;
      p[0] = disc ? 250 : bar ? 10 : static_cast<uint8_t>(40 + 180 * u);
      p[1] = disc ? 245 : bar ? 12 : static_cast<uint8_t>(30 + 160 * v);
      p[2] = disc ? 240 : bar ? 8 : static_cast<uint8_t>(200 - 150 * u * v);
      p[3] = 255;
    }
  }
  return image;
}

const host::Image& SamplePicture() {
  static const host::Image picture = [] {
    host::Image image;
    std::string error;
    if (!host::ReadImage(FX_MEDIA_DIR "/astronaut.png", image, &error)) ADD_FAILURE() << error;
    return image;
  }();
  return picture;
}

int ThreadsDownTo(int most) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int count = Threads();
  while (count > most && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = Threads();
  }
  return count;
}

int SettledThreads() {
  // GoogleTest on Windows starts a thread of its own the first time a thread keeps a trace (it waits there for that
  // thread's end, to free the trace's thread-local storage): have it started before the count that others are
  // compared with.
  { SCOPED_TRACE("counting threads"); }
  int count = Threads();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int again = Threads();
    if (again == count) break;
    count = again;
  }
  return count;
}

int MaxDifference(const host::Image& a, const host::Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

void ExpectBaseline(GLuint hostFbo, const std::string& after) {
  for (const std::string& line : host::BaselineDeviations(hostFbo)) ADD_FAILURE() << "after " << after << ": " << line;
}

void PluginTest::SetUp() {
  GlTest::SetUp();
  ASSERT_TRUE(ThermalPlugin().open());
}

void PluginTest::TearDown() {
  if (!instance_.valid()) return;
  const GLuint fbo = instance_.output().fbo;
  instance_.Deinstantiate();
  ExpectBaseline(fbo, "de-instantiate");
  instance_.Destroy();
}

void PluginTest::Start(host::Instance& instance, int width, int height) {
  std::string error;
  ASSERT_TRUE(instance.Create(plugin().module(), width, height, &error)) << error;
  ExpectBaseline(instance.output().fbo, "instantiate");
  ASSERT_TRUE(instance.SetInput(TestPicture(width, height)));
}

uint32_t PluginTest::Index(const char* name) const {
  const int index = host::FindParam(plugin().params(), name);
  EXPECT_GE(index, 0) << name;
  return static_cast<uint32_t>(std::max(index, 0));
}

}  // namespace fxtest
