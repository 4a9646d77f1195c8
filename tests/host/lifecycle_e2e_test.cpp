// The instance lifecycle through the real module with the analysis running: a hundred instances made and
// de-instantiated with analysis work in flight, and the module unloaded and loaded again with instances before and
// after. Nothing may crash, and each instance's two analysis threads (the worker and the person finder) must be gone
// once the instance is.
// Threads are counted as the system lists them for the process; the GL driver's own threads are already there when the
// fixture's context exists, so every count is taken against one measured with that context in use.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/module.h"
#include "host/module_loader.h"
#include "tests/host/e2e_support.h"

namespace fxtest {
namespace {

using namespace ffgl;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(20);  // for the analysis worker, also under sanitizers
constexpr auto kPause = std::chrono::milliseconds(10);

class Lifecycle : public PluginTest {
 protected:
  // Instantiates on `module` with the sample picture, "AI Person", the mask in use and a still look (no noise), so
  // that the output changes only when an analysis result arrives.
  void StartAnalysing(host::Instance& instance, const host::LoadedPlugin& module, int width, int height) {
    std::string error;
    ASSERT_TRUE(instance.Create(module.module(), width, height, &error)) << error;
    ExpectBaseline(instance.output().fbo, "instantiate");
    ASSERT_TRUE(instance.SetInput(SamplePicture()));
    for (const auto& [name, value] : {std::pair<const char*, float>{"Person", 1}, {"Body Heat", 1}, {"Noise", 0}}) {
      const int index = host::FindParam(module.params(), name);
      ASSERT_GE(index, 0) << name;
      ASSERT_EQ(instance.SetParam(static_cast<uint32_t>(index), value), FF_SUCCESS) << name;
    }
  }

  host::Image Frame(host::Instance& instance) {
    EXPECT_EQ(instance.Process(), FF_SUCCESS);
    ExpectBaseline(instance.output().fbo, "process");
    host::Image out;
    EXPECT_TRUE(instance.ReadOutput(out));
    return out;
  }

  void Finish(host::Instance& instance) {
    const GLuint fbo = instance.output().fbo;
    instance.Deinstantiate();
    ExpectBaseline(fbo, "de-instantiate");
    instance.Destroy();
  }

  // Frames on every instance until each one's output has moved away from its first frame, whose mask is still
  // empty: an analysis result arrived and was drawn.
  void RunUntilAnalysed(const std::vector<host::Instance*>& instances) {
    std::vector<host::Image> first;
    for (host::Instance* instance : instances) first.push_back(Frame(*instance));
    std::vector<bool> analysed(instances.size(), false);
    const Clock::time_point end = Clock::now() + kDeadline;
    bool all = false;
    while (!all && Clock::now() < end && !HasFailure()) {
      std::this_thread::sleep_for(kPause);
      all = true;
      for (size_t i = 0; i < instances.size(); ++i) {
        analysed[i] = analysed[i] || MaxDifference(Frame(*instances[i]), first[i]) > 40;
        all = all && analysed[i];
      }
    }
    for (size_t i = 0; i < instances.size(); ++i) {
      EXPECT_TRUE(analysed[i]) << "instance " << i << " drew no analysis result within " << kDeadline.count() << " s";
    }
  }
};

TEST_F(Lifecycle, AHundredInstancesWithAnalysisInFlightLeaveNoThreadBehind) {
  host::ClearLog();
  host::Instance warmUp;
  StartAnalysing(warmUp, plugin(), 128, 72);
  RunUntilAnalysed({&warmUp});
  Finish(warmUp);
  const int threads = SettledThreads();

  for (int i = 0; i < 100 && !HasFailure(); ++i) {
    host::Instance instance;
    StartAnalysing(instance, plugin(), 128, 72);
    // One to four frames: the de-instantiation meets a read-back in flight, a job waiting, the worker busy (with
    // the first job of a new thread, which loads its network) or a result not yet taken, as the timing falls.
    for (int frame = 0; frame <= i % 4; ++frame) {
      Frame(instance);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_EQ(Threads(), threads + 2) << "instance " << i << " has its two analysis threads";
    Finish(instance);
    EXPECT_LE(ThreadsDownTo(threads), threads) << "instance " << i << " left an analysis thread behind";
  }
  for (const std::string& line : host::LogLines()) {
    EXPECT_EQ(line.find("analysis"), std::string::npos) << line;
    EXPECT_EQ(line.find("failed"), std::string::npos) << line;
  }
}

// The test build of the module is opened here by its own host, so that it can be closed and opened again while
// the test binary keeps the main module open. Its worker threads pin the module in memory; the second opening
// must still initialise, instantiate and analyse as the first did.
TEST_F(Lifecycle, ModuleUnloadedAndLoadedAgainAnalysesAgain) {
  const int threads = SettledThreads();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first loading" : "loaded again");
    host::LoadedPlugin module;
    std::string error;
    ASSERT_TRUE(module.Open(FX_HOOKED_MODULE_PATH, &error)) << error;
    host::Instance landscape, portrait;
    StartAnalysing(landscape, module, 128, 72);
    StartAnalysing(portrait, module, 72, 128);
    RunUntilAnalysed({&landscape, &portrait});
    EXPECT_EQ(Threads(), threads + 4) << "two analysis threads per instance";
    Finish(landscape);
    Finish(portrait);
    module.Close();
    EXPECT_LE(ThreadsDownTo(threads), threads) << "an analysis thread outlived the module's closing";
  }
}

// Once an analysis thread has run, the module pins itself: it stays mapped after the host closes it, as the thread's
// code must. Pinning opens the module already loaded and must put none of its exports into the process's global
// namespace, where a host's later dlsym(RTLD_DEFAULT, "plugMain") or another plugin would meet ours.
TEST_F(Lifecycle, AnalysisPinsTheModuleWithoutMakingItsExportsGlobal) {
  host::LoadedPlugin module;
  std::string error;
  ASSERT_TRUE(module.Open(FX_HOOKED_MODULE_PATH, &error)) << error;
  ASSERT_EQ(host::GlobalSymbol("plugMain"), nullptr) << "the test process has a global plugMain of its own";
  host::Instance instance;
  StartAnalysing(instance, module, 128, 72);
  RunUntilAnalysed({&instance});
  EXPECT_EQ(host::GlobalSymbol("plugMain"), nullptr) << "pinning made the module's plugMain global";
  EXPECT_EQ(host::GlobalSymbol("SetLogCallback"), nullptr) << "pinning made the module's SetLogCallback global";
  Finish(instance);
  module.Close();
  EXPECT_NE(host::LoadedModuleSymbol(FX_HOOKED_MODULE_PATH, "plugMain"), nullptr)
      << "the module was unmapped although an analysis thread had run from it";
  EXPECT_EQ(host::GlobalSymbol("plugMain"), nullptr);
}

}  // namespace
}  // namespace fxtest
