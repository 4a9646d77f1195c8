// Body Heat through the real module: every "Person" mode on the sample picture, mode and size changes mid-stream,
// several instances in one context, and analysis failures injected through the test build of the module.
// The look is set up so that a pixel's grey level reads as its temperature: White Hot, no noise, no stripes, level
// and span neutral, "People = Hot". The room then never reaches 0.8 while a pixel under the person mask is at
// 0.84 or above, so "hot" pixels show where the mask is.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/gl_objects.h"
#include "host/module.h"
#include "host/module_loader.h"
#include "tests/host/e2e_support.h"

namespace fxtest {
namespace {

using namespace ffgl;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(60);    // for the analysis, eight instances under TSan too
constexpr auto kPause = std::chrono::milliseconds(10);  // between polled frames
constexpr int kHot = 204;                               // grey level of temperature 0.8
constexpr uint8_t kMarker[4] = {255, 0, 255, 255};      // a colour the White Hot look never draws

// A part of the picture in fractions of its width and height, from the top left (as an Image is stored).
struct Region {
  float x0, y0, x1, y1;
};

// Parts of the sample picture (one astronaut, face and upper body, on a grey studio wall).
constexpr Region kFace{0.37f, 0.16f, 0.51f, 0.31f};
constexpr Region kSuit{0.14f, 0.65f, 0.52f, 0.92f};
constexpr Region kWall{0.62f, 0.06f, 0.70f, 0.23f};
constexpr Region kWhole{0, 0, 1, 1};

host::Image Flat(int width, int height, uint8_t grey) {
  host::Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, grey)};
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

// The sample picture with alpha `inside` within `cut` and `outside` elsewhere.
host::Image CutOut(const Region& cut, uint8_t inside, uint8_t outside) {
  host::Image image = SamplePicture();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float u = (x + 0.5f) / image.width, v = (y + 0.5f) / image.height;
      const bool in = u >= cut.x0 && u < cut.x1 && v >= cut.y0 && v < cut.y1;
      image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + 3] = in ? inside : outside;
    }
  }
  return image;
}

// Calls `visit` with the byte offset of every pixel of `region`, less `inset` pixels on each side.
void ForEachPixel(const host::Image& image, const Region& region, int inset, const std::function<void(size_t)>& visit) {
  const int x0 = static_cast<int>(std::ceil(region.x0 * image.width)) + inset;
  const int x1 = static_cast<int>(std::floor(region.x1 * image.width)) - inset;
  const int y0 = static_cast<int>(std::ceil(region.y0 * image.height)) + inset;
  const int y1 = static_cast<int>(std::floor(region.y1 * image.height)) - inset;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) visit((static_cast<size_t>(y) * image.width + x) * 4);
  }
}

float HotFraction(const host::Image& image, const Region& region) {
  int hot = 0, all = 0;
  ForEachPixel(image, region, 0, [&](size_t i) {
    hot += image.rgba[i] >= kHot;
    ++all;
  });
  return all ? static_cast<float>(hot) / all : 0.0f;
}

Region Mirror(const Region& r) { return Region{1 - r.x1, r.y0, 1 - r.x0, r.y1}; }

// The sample picture turned left to right: the person somewhere else.
host::Image Mirrored(const host::Image& image) {
  host::Image mirrored = image;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const size_t from = (static_cast<size_t>(y) * image.width + x) * 4;
      const size_t to = (static_cast<size_t>(y) * image.width + image.width - 1 - x) * 4;
      std::copy_n(&image.rgba[from], 4, &mirrored.rgba[to]);
    }
  }
  return mirrored;
}

// The person is hot and the wall beside it is not (in the picture as it is, or mirrored).
bool PersonShowsAt(const host::Image& out, bool mirrored) {
  const auto at = [&](const Region& r) { return HotFraction(out, mirrored ? Mirror(r) : r); };
  return at(kFace) > 0.9f && at(kSuit) > 0.9f && at(kWall) < 0.05f;
}

bool PersonShows(const host::Image& out) { return PersonShowsAt(out, false); }

std::string Describe(const host::Image& out) {
  return "hot fraction: face " + std::to_string(HotFraction(out, kFace)) + ", suit " +
         std::to_string(HotFraction(out, kSuit)) + ", wall " + std::to_string(HotFraction(out, kWall)) + ", whole " +
         std::to_string(HotFraction(out, kWhole));
}

int MarkerPixels(const host::Image& image) {
  int count = 0;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    count += image.rgba[i] == kMarker[0] && image.rgba[i + 1] == kMarker[1] && image.rgba[i + 2] == kMarker[2];
  }
  return count;
}

class BodyHeat : public PluginTest {
 protected:
  // Instantiates on `module` (the main module unless given) with the sample picture and the readable look.
  void StartLooking(host::Instance& instance, int width, int height, float person,
                    const host::LoadedPlugin* module = nullptr) {
    module_ = module ? module : &plugin();
    std::string error;
    ASSERT_TRUE(instance.Create(module_->module(), width, height, &error)) << error;
    ExpectBaseline(instance.output().fbo, "instantiate");
    ASSERT_TRUE(instance.SetInput(SamplePicture()));
    const std::pair<const char*, float> look[] = {{"Palette", 2},  {"Noise", 0},     {"Scanlines", 0},
                                                  {"Heat Map", 1}, {"Body Heat", 1}, {"Level", 0.5f},
                                                  {"Span", 0.5f},  {"Mix", 1},       {"Person", person}};
    for (const auto& [name, value] : look) Set(instance, name, value);
  }

  void Set(host::Instance& instance, const char* name, float value) {
    const int index = host::FindParam(module_->params(), name);
    ASSERT_GE(index, 0) << name;
    ASSERT_EQ(instance.SetParam(static_cast<uint32_t>(index), value), FF_SUCCESS) << name;
  }

  // One frame over a marker fill: it must succeed, raise no GL error, leave the baseline and draw every pixel.
  host::Image Frame(host::Instance& instance, const std::string& what = "process") {
    while (glGetError() != GL_NO_ERROR) {  // the host's own calls before the frame are not the plugin's doing
    }
    host::ClearOutput(instance.output(), kMarker[0] / 255.0f, kMarker[1] / 255.0f, kMarker[2] / 255.0f, 1.0f);
    EXPECT_EQ(instance.Process(), FF_SUCCESS) << what;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
    ExpectBaseline(instance.output().fbo, what);
    host::Image out;
    EXPECT_TRUE(instance.ReadOutput(out));
    EXPECT_EQ(MarkerPixels(out), 0) << what << ": the output is drawn everywhere";
    return out;
  }

  // Frames on every instance in turn until `done` holds for all of them at once, or the deadline passes.
  // Returns the last outputs.
  std::vector<host::Image> RunUntil(const std::vector<host::Instance*>& instances,
                                    const std::function<bool(const host::Image&)>& done, bool* reached) {
    std::vector<host::Image> outs(instances.size());
    const Clock::time_point end = Clock::now() + kDeadline;
    *reached = false;
    while (!*reached && Clock::now() < end && !HasFailure()) {
      *reached = true;
      for (size_t i = 0; i < instances.size(); ++i) {
        outs[i] = Frame(*instances[i]);
        *reached = *reached && done(outs[i]);
      }
      std::this_thread::sleep_for(kPause);
    }
    return outs;
  }

  host::Image RunUntil(host::Instance& instance, const std::function<bool(const host::Image&)>& done,
                       const char* waitingFor) {
    bool reached = false;
    host::Image out = RunUntil({&instance}, done, &reached).front();
    EXPECT_TRUE(reached) << "no frame within " << kDeadline.count() << " s showed " << waitingFor << "; "
                         << Describe(out);
    return out;
  }

  const host::LoadedPlugin* module_ = nullptr;
};

TEST_F(BodyHeat, AiPersonShowsThePersonHotterThanTheRoom) {
  StartLooking(instance_, 128, 128, 1);
  EXPECT_EQ(HotFraction(Frame(instance_), kWhole), 0.0f) << "before the first result the mask is empty";
  const host::Image person = RunUntil(instance_, PersonShows, "the person");
  Set(instance_, "Body Heat", 0);
  const host::Image room = Frame(instance_);
  EXPECT_EQ(HotFraction(room, kWhole), 0.0f);
  double wallChange = 0;
  int wallPixels = 0;
  ForEachPixel(person, kWall, 0, [&](size_t i) {
    wallChange += std::abs(person.rgba[i] - room.rgba[i]);
    ++wallPixels;
  });
  EXPECT_LE(wallChange / wallPixels, 1.0) << "the mask leaves the room as it is";
}

TEST_F(BodyHeat, WholeFrameStartsNoAnalysisThreadAndHeatsEveryPixel) {
  StartLooking(instance_, 128, 128, 3);
  Frame(instance_);
  const int threads = SettledThreads();
  for (int i = 0; i < 20; ++i) {
    const host::Image out = Frame(instance_);
    // The whole frame counts as the person: 0.84 + 0.10 * (1 - level) for every pixel, whatever the room; that is
    // 214 to 240, and a step either way for rounding.
    int coldest = 255, hottest = 0;
    for (size_t p = 0; p < out.rgba.size(); p += 4) {
      coldest = std::min<int>(coldest, out.rgba[p]);
      hottest = std::max<int>(hottest, out.rgba[p]);
    }
    ASSERT_GE(coldest, 213) << "frame " << i;
    ASSERT_LE(hottest, 241) << "frame " << i;
    std::this_thread::sleep_for(kPause);
  }
  EXPECT_LE(ThreadsDownTo(threads), threads) << "no analysis thread in Whole Frame";
  Set(instance_, "Person", 1);
  Frame(instance_);
  EXPECT_EQ(Threads(), threads + 2) << "AI Person starts the instance's two analysis threads";
}

TEST_F(BodyHeat, InputAlphaDrawsTheMaskFromTheAlpha) {
  // Opaque over the wall and half the face, translucent elsewhere: a mask of 1 and of 128 / 255.
  const Region cut{0.45f, 0.05f, 0.85f, 0.45f};
  constexpr uint8_t kOutside = 128;
  StartLooking(instance_, 128, 128, 3);
  ASSERT_TRUE(instance_.SetInput(CutOut(cut, 255, kOutside)));
  const host::Image whole = Frame(instance_, "whole frame");
  Set(instance_, "Person", 2);
  const host::Image alpha = Frame(instance_, "input alpha");
  Set(instance_, "Body Heat", 0);
  const host::Image room = Frame(instance_, "no body heat");

  // White Hot is linear in temperature, so a mask m gives room + m * (whole frame - room) per pixel.
  int insideWorst = 0;
  ForEachPixel(alpha, cut, 2,
               [&](size_t i) { insideWorst = std::max(insideWorst, std::abs(alpha.rgba[i] - whole.rgba[i])); });
  EXPECT_LE(insideWorst, 1) << "inside the opaque part the mask is 1";
  int outsideWorst = 0;
  for (const Region& part : {Region{0, 0, cut.x0, 1}, Region{cut.x1, 0, 1, 1}, Region{cut.x0, cut.y1, cut.x1, 1}}) {
    ForEachPixel(alpha, part, 2, [&](size_t i) {
      const double expected = room.rgba[i] + kOutside / 255.0 * (whole.rgba[i] - room.rgba[i]);
      outsideWorst = std::max(outsideWorst, static_cast<int>(std::lround(std::fabs(alpha.rgba[i] - expected))));
    });
  }
  // Each of the three pictures went through premultiplied 8-bit storage at alpha 128: a step off at most.
  EXPECT_LE(outsideWorst, 4) << "outside it the mask is the alpha, 128 / 255";
  EXPECT_GT(HotFraction(alpha, kWall), 0.95f) << "the wall inside the opaque part counts as the person";
}

TEST_F(BodyHeat, AutoTakesACutOutFromTheAlphaAndGoesBackToTheNetwork) {
  // A transparent surround around the wall and the face: the analysis reports a cut-out.
  const Region cut{0.30f, 0.03f, 0.80f, 0.40f};
  StartLooking(instance_, 128, 128, 0);
  ASSERT_TRUE(instance_.SetInput(CutOut(cut, 255, 0)));
  EXPECT_EQ(HotFraction(Frame(instance_), kWhole), 0.0f) << "before the first result the mask is empty";
  RunUntil(
      instance_, [&](const host::Image& out) { return HotFraction(out, cut) > 0.95f; },
      "the whole cut-out hot (the mask from the alpha)");
  ASSERT_TRUE(instance_.SetInput(SamplePicture()));
  RunUntil(instance_, PersonShows, "the person alone once the opaque picture was analysed");
}

struct SizeCase {
  const char* name;
  int width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name << " " << c.width << "x" << c.height; }

class SizeChange : public BodyHeat, public ::testing::WithParamInterface<SizeCase> {};

// A running analysis, then the new size with the mode changed every two frames, then back: every frame succeeds
// and draws everything, and the analysis shows the person again afterwards.
TEST_P(SizeChange, MidStreamWithModesSwitching) {
  StartLooking(instance_, 160, 90, 1);
  RunUntil(instance_, PersonShows, "the person before the change");
  const SizeCase& c = GetParam();
  ASSERT_EQ(instance_.Resize(c.width, c.height), FF_SUCCESS);
  ExpectBaseline(instance_.output().fbo, "resize");
  for (float person : {1.0f, 3.0f, 2.0f, 0.0f}) {
    Set(instance_, "Person", person);
    for (int i = 0; i < 2; ++i) {
      const std::string what = "mode " + std::to_string(static_cast<int>(person)) + " frame " + std::to_string(i);
      const host::Image out = Frame(instance_, what);
      if (person == 3) {
        EXPECT_EQ(HotFraction(out, kWhole), 1.0f) << what << ": the whole frame is the person";
      }
      std::this_thread::sleep_for(kPause);
    }
  }
  ASSERT_EQ(instance_.Resize(160, 90), FF_SUCCESS);
  RunUntil(instance_, PersonShows, "the person after the change");
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizeChange,
                         ::testing::Values(SizeCase{"Portrait", 72, 128}, SizeCase{"Landscape", 320, 180},
                                           SizeCase{"Square", 128, 128}, SizeCase{"OnePixel", 1, 1},
                                           SizeCase{"OddWide", 17, 9}, SizeCase{"OddTall", 333, 777},
                                           SizeCase{"AtTheLandscapeAspect", 1300, 1000},
                                           SizeCase{"JustBelowIt", 1299, 1000}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// 130 x 100 is exactly at the 1.3 aspect (landscape analysis), 129 x 100 just below it (square analysis). Each
// step also turns the picture round, so a frame showing the person where the new picture has them proves that a
// result of the new shape arrived and was drawn whole.
TEST_F(BodyHeat, ResultsOfEitherAnalysisShapeAreUsedAcrossTheAspectBoundary) {
  StartLooking(instance_, 129, 100, 1);
  const host::Image mirrored = Mirrored(SamplePicture());
  for (int step = 0; step < 4; ++step) {
    const bool landscape = step % 2 == 1;
    SCOPED_TRACE(landscape ? "130 x 100, the picture mirrored" : "129 x 100");
    ASSERT_EQ(instance_.Resize(landscape ? 130 : 129, 100), FF_SUCCESS);
    ASSERT_TRUE(instance_.SetInput(landscape ? mirrored : SamplePicture()));
    RunUntil(
        instance_, [&](const host::Image& out) { return PersonShowsAt(out, landscape); }, "the person");
  }
}

class Instances : public BodyHeat, public ::testing::WithParamInterface<int> {};

// Landscape and portrait instances side by side, so that both of the finder's shapes run at once; frames interleaved.
TEST_P(Instances, InterleavedFramesEachShowTheirPerson) {
  const int count = GetParam();
  const int threads = SettledThreads();
  std::vector<host::Instance> instances(static_cast<size_t>(count));
  std::vector<host::Instance*> all;
  for (int i = 0; i < count; ++i) {
    StartLooking(instances[i], i % 2 ? 72 : 128, i % 2 ? 128 : 72, 1);
    all.push_back(&instances[i]);
  }
  bool reached = false;
  const std::vector<host::Image> outs = RunUntil(all, PersonShows, &reached);
  for (int i = 0; i < count; ++i) EXPECT_TRUE(PersonShows(outs[i])) << "instance " << i << ": " << Describe(outs[i]);
  EXPECT_EQ(Threads(), threads + 2 * count) << "two analysis threads per instance";
  for (host::Instance& instance : instances) {
    const GLuint fbo = instance.output().fbo;
    instance.Deinstantiate();
    ExpectBaseline(fbo, "de-instantiate");
    instance.Destroy();
  }
  EXPECT_LE(ThreadsDownTo(threads), threads) << "every analysis thread ends with its instance";
}

INSTANTIATE_TEST_SUITE_P(InOneContext, Instances, ::testing::Values(2, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// The test build of the module: every analysis job waits delayMs; the next `failures` jobs throw in the worker.
using AnalysisHooks = void (*)(int delayMs, int failures);

class InjectedFailures : public BodyHeat {
 protected:
  void SetUp() override {
    BodyHeat::SetUp();
    std::string error;
    ASSERT_TRUE(hooked_.Open(FX_HOOKED_MODULE_PATH, &error)) << error;
    // The host keeps the module's handle to itself; the hook is looked up in the module it has loaded, which stays
    // loaded until TearDown closes it.
    hooks_ = reinterpret_cast<AnalysisHooks>(host::LoadedModuleSymbol(FX_HOOKED_MODULE_PATH, "FxTestAnalysisHooks"));
    ASSERT_NE(hooks_, nullptr) << "the test build exports FxTestAnalysisHooks";
  }
  void TearDown() override {
    if (hooks_) hooks_(0, 0);
    for (host::Instance* instance : {&first_, &second_}) instance->Destroy();
    hooked_.Close();
    BodyHeat::TearDown();
  }
  int SkippedLines() const {
    const std::vector<std::string> lines = host::LogLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), "analysis frame skipped (exception)"));
  }
  bool RunBoth(const std::function<bool(const host::Image&)>& done, const char* waitingFor) {
    bool reached = false;
    const std::vector<host::Image> outs = RunUntil({&first_, &second_}, done, &reached);
    EXPECT_TRUE(reached) << "no frame within " << kDeadline.count() << " s showed " << waitingFor << "; first "
                         << Describe(outs[0]) << "; second " << Describe(outs[1]);
    return reached;
  }

  host::LoadedPlugin hooked_;
  AnalysisHooks hooks_ = nullptr;
  host::Instance first_, second_;
};

// The failure line is logged once per process, so this must be the first failure of the test build in the process
// (each test runs in a process of its own under CTest).
TEST_F(InjectedFailures, KeepTheLastMaskAndAreLoggedOncePerProcess) {
  StartLooking(first_, 128, 72, 1, &hooked_);
  StartLooking(second_, 128, 128, 1, &hooked_);
  ASSERT_TRUE(RunBoth(PersonShows, "the person"));
  ASSERT_EQ(SkippedLines(), 0);

  // Every job fails from now on, in both instances: the person stays hot while the room is emptied.
  hooks_(0, 1000000);
  ASSERT_TRUE(RunBoth([&](const host::Image&) { return SkippedLines() > 0; }, "the failure logged"));
  const host::Image empty = Flat(64, 64, 128);
  for (host::Instance* instance : {&first_, &second_}) ASSERT_TRUE(instance->SetInput(empty));
  for (int i = 0; i < 10; ++i) {
    EXPECT_GT(HotFraction(Frame(first_), kFace), 0.9f) << "frame " << i << " keeps the last mask";
    EXPECT_GT(HotFraction(Frame(second_), kFace), 0.9f) << "frame " << i << " keeps the last mask";
    std::this_thread::sleep_for(kPause);
  }
  EXPECT_EQ(SkippedLines(), 1) << "however many jobs failed";

  // Without failures the analysis goes on with the empty room.
  hooks_(0, 0);
  ASSERT_TRUE(RunBoth([](const host::Image& out) { return HotFraction(out, kWhole) == 0.0f; }, "an empty mask"));

  // One more failure, then the person again: a job that saw the person ran after the failure was taken.
  hooks_(0, 1);
  for (host::Instance* instance : {&first_, &second_}) ASSERT_TRUE(instance->SetInput(SamplePicture()));
  ASSERT_TRUE(RunBoth(PersonShows, "the person after another failure"));
  EXPECT_EQ(SkippedLines(), 1) << "a failure is logged once per process";
}

}  // namespace
}  // namespace fxtest
