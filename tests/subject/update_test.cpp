// fx::Subject::Update on a real GL context: the mask and analysis sizes, every mode, the read-back ring and its
// clock, the hand-off rules, the easing of the record, the face crop, the GL state left to the host, and the life
// cycle around InitGL and DeInitGL. Results are published by the test as the worker publishes them, except where a
// test needs the real worker's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "subject/face.h"
#include "subject/subject.h"
#include "tests/subject/subject_fixture.h"

namespace {

using fx::Subject;
using fx::SubjectMode;
using fxtest::HeldReadBacks;
using fxtest::Pixels;
using fxtest::Rgba;
using fxtest::SubjectTest;

// Drives one subject frame by frame with made-up clock times and checks what each frame leaves
// behind: target sizes, mask pixels, fenced read-back slots, the shown record and GL bindings.
// Most tests pick a mode and frame size, publish a result or hold back the fences, run frames and
// then read the subject's accessors. Two devices make the outcome repeatable: a held worker, so
// that just published results arrive, and held fences, so that slots stay occupied. Times start at
// 100 so that steps back of up to 90 s stay positive and never meet -1, the value before any
// analysis image.
constexpr double kT0 = 100.0;

// A record unlike the initial one in every field.
Subject::Info SomeInfo(float shift) {
  // Not every element moves with `shift`: box[1], face[1], personLum[1] and frameLum[0] stay put,
  // so an eased record must also leave unchanged values alone. With shift 0.1 the box goes from
  // {0.2, 0.15, 0.6, 0.85} to {0.3, 0.15, 0.7, 0.75}.
  Subject::Info info;
  info.hasPerson = true;
  const float box[4] = {0.2f + shift, 0.15f, 0.6f + shift, 0.85f - shift};
  const float head[3] = {0.4f + shift, 0.75f - shift, 0.08f + shift * 0.1f};
  const float face[4] = {0.33f + shift, 0.6f, 0.47f + shift, 0.8f - shift};
  const float personLum[3] = {0.2f + shift, 0.5f, 0.7f - shift};
  const float frameLum[3] = {0.05f, 0.4f + shift, 0.95f - shift};
  std::memcpy(info.box, box, sizeof box);
  std::memcpy(info.head, head, sizeof head);
  std::memcpy(info.face, face, sizeof face);
  std::memcpy(info.personLum, personLum, sizeof personLum);
  std::memcpy(info.frameLum, frameLum, sizeof frameLum);
  info.hasFace = true;
  info.faceScore = 0.9f - shift;
  info.coverage = 0.25f + shift;
  info.maskChange = 0.01f + shift;
  // Shifts of 0 and 0.05f give false, 0.07f and 0.1f give true, so the flag differs between the
  // two records of the easing tests and a stale copy shows.
  info.alphaCutout = shift > 0.05f;
  return info;
}

// Allows a few units in the last place per element, and goes on after a mismatch so that one run
// reports all wrong elements.
void ExpectArray(const float* got, const float* want, int count, const char* what) {
  for (int i = 0; i < count; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << what << "[" << i << "]";
}

// The scalars are compared exactly because they are copied, never computed; just the arrays get
// the small float tolerance of ExpectArray.
void ExpectSameInfo(const Subject::Info& got, const Subject::Info& want) {
  EXPECT_EQ(got.hasPerson, want.hasPerson);
  ExpectArray(got.box, want.box, 4, "box");
  ExpectArray(got.head, want.head, 3, "head");
  EXPECT_EQ(got.hasFace, want.hasFace);
  ExpectArray(got.face, want.face, 4, "face");
  EXPECT_EQ(got.faceScore, want.faceScore);
  EXPECT_EQ(got.coverage, want.coverage);
  EXPECT_EQ(got.maskChange, want.maskChange);
  EXPECT_EQ(got.alphaCutout, want.alphaCutout);
  ExpectArray(got.personLum, want.personLum, 3, "personLum");
  ExpectArray(got.frameLum, want.frameLum, 3, "frameLum");
}

// The fraction `weight` of the way from `from` to `to`.
void ExpectEased(const float* got, const float* from, const float* to, int count, double weight, const char* what) {
  // Example: box[0] going from 0.2 to 0.3 at weight 0.2081 must read 0.2208. The tolerance covers
  // float rounding, which adds up when the way is covered in several frames.
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(got[i], from[i] + (to[i] - from[i]) * weight, 2e-6) << what << "[" << i << "]";
  }
}

// Every R8 mask value, as read back.
std::vector<float> MaskValues(const Subject& subject, GLuint restore) {
  // Reading back changes the framebuffer binding, so the caller's `restore` is bound again before
  // the next frame runs.
  const Pixels pixels = fxtest::ReadTarget(subject.MaskTarget(), restore);
  std::vector<float> values;
  // Four floats per pixel come back and red alone carries the mask, so the result has width times
  // height values, row by row.
  for (size_t i = 0; i < pixels.rgba.size(); i += 4) values.push_back(pixels.rgba[i]);
  return values;
}

// The caller's mask for "the whole frame is the person" (the plugin's white texture), as handed to MaskTexture.
constexpr uint32_t kWholeMask = 4242;

// ---- sizes ----

struct SizeCase {
  const char* name;
  int width, height;
  // The size expected of the mask target in MaskSizes and of the analysis target in AnalysisSizes.
  int wantWidth, wantHeight;
};

// GoogleTest finds this overload by argument-dependent lookup and prints it for a failing case,
// instead of the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name << " " << c.width << "x" << c.height << " -> " << c.wantWidth << "x" << c.wantHeight;
}

// Becomes the suffix of the test's name, so each case name must be unique within its suite and
// hold letters, digits or underscores only.
std::string SizeName(const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; }

class MaskSizes : public SubjectTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MaskSizes, FollowTheFrame) {
  const SizeCase& c = GetParam();
  // Starting from -1, a size that MaskSize leaves unwritten cannot pass for an expected one.
  int32_t maskWidth = -1, maskHeight = -1;
  fx::MaskSize(c.width, c.height, &maskWidth, &maskHeight);
  EXPECT_EQ(maskWidth, c.wantWidth);
  EXPECT_EQ(maskHeight, c.wantHeight);

  // Just the described frame size changes; the input texture stays 64x36, as the mask follows the
  // frame and not the texture.
  width = c.width;
  height = c.height;
  // This mode draws the mask from the input alone, so one frame without any worker result is
  // enough to create the target.
  mode = SubjectMode::kInputAlpha;
  RunFrame(kT0);
  EXPECT_EQ(subject.MaskTarget().tex.width, c.wantWidth);
  EXPECT_EQ(subject.MaskTarget().tex.height, c.wantHeight);
  EXPECT_EQ(subject.MaskTexture(kWholeMask), subject.MaskTarget().tex.id);
}

// The longer side is limited to 1280 and the other follows the aspect: 1920x1080 scales by 2/3 to
// 1280x720. For 1x5000 the width would come to 0.256, which must stay at 1 because a target cannot
// be 0 wide. Frames within the limit are not enlarged.
INSTANTIATE_TEST_SUITE_P(
    Frames, MaskSizes,
    ::testing::Values(SizeCase{"FullHd", 1920, 1080, 1280, 720}, SizeCase{"Portrait", 1080, 1920, 720, 1280},
                      SizeCase{"SmallStays", 640, 480, 640, 480}, SizeCase{"Square", 2000, 2000, 1280, 1280},
                      SizeCase{"OneByOne", 1, 1, 1, 1}, SizeCase{"ThinTall", 3, 1000, 3, 1000},
                      SizeCase{"ThinWide", 1000, 3, 1000, 3}, SizeCase{"NeedleStaysWithinTheLimit", 1, 5000, 1, 1280}),
    SizeName);

class AnalysisSizes : public SubjectTest, public ::testing::WithParamInterface<SizeCase> {};

// The first frame of a fresh subject always renders an analysis image, into slot 0.
TEST_P(AnalysisSizes, FollowTheAspect) {
  const SizeCase& c = GetParam();
  width = c.width;
  height = c.height;
  RunFrame(kT0);
  EXPECT_EQ(subject.AnalysisTarget().tex.width, c.wantWidth);
  EXPECT_EQ(subject.AnalysisTarget().tex.height, c.wantHeight);
  // The fence marks slot 0 as in flight; without it the job sizes checked next would say nothing
  // about this frame.
  ASSERT_NE(subject.ReadBack(0).fence, nullptr);
  EXPECT_EQ(subject.ReadBack(0).job.width, c.wantWidth);
  EXPECT_EQ(subject.ReadBack(0).job.height, c.wantHeight);
}

// The switch lies at an aspect of 1.3, which itself counts as wide: 1300/1000 = 1.3 and 1280/984 =
// 1.3008 give 256x144, while 1299/1000 = 1.299 and 1000/800 = 1.25 give 256x256. Portrait frames
// have an aspect below 1 and so take the square too.
INSTANTIATE_TEST_SUITE_P(Frames, AnalysisSizes,
                         ::testing::Values(SizeCase{"FullHdLandscape", 1920, 1080, 256, 144},
                                           SizeCase{"FiveByFourSquare", 1000, 800, 256, 256},
                                           SizeCase{"JustAboveTheBoundary", 1280, 984, 256, 144},
                                           SizeCase{"OnTheBoundary", 1300, 1000, 256, 144},
                                           SizeCase{"JustBelowTheBoundary", 1299, 1000, 256, 256},
                                           SizeCase{"PortraitSquare", 1080, 1920, 256, 256}),
                         SizeName);

// ---- modes ----

TEST_F(SubjectTest, WholeFrameStartsNothing) {
  mode = SubjectMode::kWholeFrame;
  // The frames lie 0.05 s apart, more than the spacing between analysis images, so a mode that
  // wanted images would have rendered them here.
  for (int i = 0; i < 5; ++i) RunFrame(kT0 + i * 0.05);
  EXPECT_FALSE(subject.WorkerRunning());
  EXPECT_EQ(FencedSlots(), 0);
  EXPECT_EQ(subject.LastAnalysisTime(), -1);
  EXPECT_EQ(subject.MaskTarget().fbo, 0u);
  EXPECT_EQ(subject.MaskTarget().tex.id, 0u);
  // With no mask target the caller's own texture id comes back unchanged; it is just a number here
  // and no texture of that name is needed.
  EXPECT_EQ(subject.MaskTexture(kWholeMask), kWholeMask);
  EXPECT_FALSE(subject.Shown().hasPerson);
}

TEST_F(SubjectTest, WholeFrameDropsTheMaskAndThePerson) {
  // With the worker held, the person shown can only come from the record published below.
  HoldWorker();
  RunFrame(kT0);
  Publish(SomeInfo(0));
  RunFrame(kT0 + 0.05);
  ASSERT_TRUE(subject.Shown().hasPerson);
  // Both the person and the mask must exist first, otherwise the checks after the switch would
  // pass without anything having been dropped.
  ASSERT_NE(subject.MaskTarget().tex.id, 0u);

  mode = SubjectMode::kWholeFrame;
  RunFrame(kT0 + 0.1);
  EXPECT_EQ(subject.MaskTarget().tex.id, 0u);
  EXPECT_EQ(subject.MaskTexture(kWholeMask), kWholeMask);
  EXPECT_FALSE(subject.Shown().hasPerson);
  EXPECT_TRUE(subject.WorkerRunning()) << "a worker started earlier stays";

  mode = SubjectMode::kAiPerson;
  RunFrame(kT0 + 0.15);
  // Going back to a mode with a mask must create the target again, at the size of the frame.
  EXPECT_EQ(subject.MaskTarget().tex.width, 64);
  EXPECT_EQ(subject.MaskTexture(kWholeMask), subject.MaskTarget().tex.id);
}

// Left half opaque, right half a quarter covered.
Rgba HalfCutOut(int x, int) { return x < 32 ? Rgba{0.2f, 0.6f, 0.4f, 1} : Rgba{0.05f, 0.15f, 0.1f, 0.25f}; }

TEST_F(SubjectTest, InputAlphaIssuesNoReadBackAndDrawsTheAlpha) {
  fxtest::FillInput(input, HalfCutOut);
  mode = SubjectMode::kInputAlpha;
  for (int i = 0; i < 10; ++i) {
    RunFrame(kT0 + i * 0.05);
    // Checked after each frame, because a read-back issued early could have completed and freed
    // its slot by the last one.
    ASSERT_EQ(FencedSlots(), 0) << "frame " << i;
  }
  EXPECT_EQ(subject.LastAnalysisTime(), -1);
  const std::vector<float> mask = MaskValues(subject, host.fbo);
  ASSERT_EQ(mask.size(), 64u * 36u);
  for (size_t i = 0; i < mask.size(); ++i) {
    // The row is 64 wide, so i % 64 is the column. Half an 8-bit step is allowed: 0.25 * 255 =
    // 63.75 is stored as 64 and reads back as 0.25098, which is 0.00098 off where 0.00196 is
    // permitted.
    ASSERT_NEAR(mask[i], i % 64 < 32 ? 1.0f : 0.25f, 0.5f / 255 + 1e-6f) << "pixel " << i;
  }
}

// A read-back made before the switch still reaches the worker, and its result is taken over.
TEST_F(SubjectTest, InputAlphaStillDeliversReadBacksInFlight) {
  {
    // The scope ends before the frames that follow, so the fence stays unsignalled just until the
    // mode has a read-back to carry over.
    HeldReadBacks held;
    RunFrame(kT0);
    ASSERT_EQ(FencedSlots(), 1);
  }
  // Waits for the GPU, so that the fence has signalled when the next frame polls it.
  glFinish();
  mode = SubjectMode::kInputAlpha;
  double time = kT0 + 0.05;
  ASSERT_TRUE(DriveUntilTaken(time));
  EXPECT_TRUE(subject.HasResult());
  // The time still belongs to the frame before the switch, so the result taken over can only come
  // from that read-back.
  EXPECT_EQ(subject.LastAnalysisTime(), kT0) << "no analysis image of its own";
  EXPECT_EQ(FencedSlots(), 0);
}

struct ModeCase {
  const char* name;
  int mode;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name << " (" << c.mode << ")"; }

std::string ModeName(const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; }

class BeforeAResult : public SubjectTest, public ::testing::WithParamInterface<ModeCase> {};

// The mask target is first filled with ones by the alpha of an opaque input, and kept: the next frame must clear it.
TEST_P(BeforeAResult, TheMaskIsEmpty) {
  mode = SubjectMode::kInputAlpha;
  // Input alpha starts no analysis, so no result can be on its way when the tested mode takes
  // over.
  RunFrame(kT0);
  // Comparing floats exactly is fine here, since 0 and 1 are both stored without loss in an 8-bit
  // channel.
  ASSERT_EQ(MaskValues(subject, host.fbo), std::vector<float>(64 * 36, 1.0f));
  mode = GetParam().mode;
  RunFrame(kT0 + 0.05);
  EXPECT_FALSE(subject.HasResult());
  EXPECT_EQ(MaskValues(subject, host.fbo), std::vector<float>(64 * 36, 0.0f));
}

// Mode 7 stands for a value outside the known ones and must clear the mask as the AI mode does.
INSTANTIATE_TEST_SUITE_P(Modes, BeforeAResult,
                         ::testing::Values(ModeCase{"Auto", 0}, ModeCase{"AiPerson", 1}, ModeCase{"Unknown", 7}),
                         ModeName);

struct SourceCase {
  const char* name;
  int mode;
  bool alphaCutout;  // of the result
  bool alpha;        // the mask is the input's alpha, else the refined worker mask (all ones here)
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class MaskSource : public SubjectTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(MaskSource, FollowsTheModeAndTheCutout) {
  const SourceCase& c = GetParam();
  // The input's alpha differs between the halves while the worker's mask is the same everywhere,
  // so the right half tells which source was drawn.
  fxtest::FillInput(input, HalfCutOut);
  HoldWorker();
  Subject::Info info = SomeInfo(0);
  info.alphaCutout = c.alphaCutout;
  // Published before the first frame, so that frame already takes the result over and draws its
  // mask from it.
  Publish(info, 255);
  mode = c.mode;
  RunFrame(kT0);
  const std::vector<float> mask = MaskValues(subject, host.fbo);
  ASSERT_EQ(mask.size(), 64u * 36u);
  for (size_t i = 0; i < mask.size(); ++i) {
    // Only the right half can differ: with the alpha as source it reads 0.25, with the all-ones
    // worker mask it reads 1.
    const float want = c.alpha && i % 64 >= 32 ? 0.25f : 1.0f;
    ASSERT_NEAR(mask[i], want, 0.5f / 255 + 1e-6f) << "pixel " << i;
  }
}

// The cutout flag matters in automatic mode alone. The AI mode and unknown values, negative ones
// included, use the worker's mask even with the flag set, and the input alpha mode uses the alpha
// even with it clear.
INSTANTIATE_TEST_SUITE_P(Modes, MaskSource,
                         ::testing::Values(SourceCase{"AutoWithCutoutUsesAlpha", 0, true, true},
                                           SourceCase{"AutoWithoutCutoutUsesTheMask", 0, false, false},
                                           SourceCase{"AiPersonIgnoresTheCutout", 1, true, false},
                                           SourceCase{"UnknownActsAsAiPerson", 7, true, false},
                                           SourceCase{"NegativeActsAsAiPerson", -1, true, false},
                                           SourceCase{"InputAlpha", 2, false, true}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// ---- the read-back ring and its clock ----

struct ClockCase {
  const char* name;
  double delta;  // seconds from the first analysis image to the next frame
  bool renders;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name << " (" << c.delta << " s)"; }

class Clock : public SubjectTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(Clock, SpacesTheAnalysisImages) {
  const ClockCase& c = GetParam();
  // Keeps the first slot occupied, so the count after the second frame is 1 or 2 depending solely
  // on whether a new image was rendered.
  HeldReadBacks held;
  RunFrame(kT0);
  ASSERT_EQ(FencedSlots(), 1);
  RunFrame(kT0 + c.delta);
  EXPECT_EQ(FencedSlots(), c.renders ? 2 : 1);
  // A frame that renders nothing must also leave the clock alone; otherwise frames arriving faster
  // than the spacing would keep pushing the next image away.
  EXPECT_EQ(subject.LastAnalysisTime(), c.renders ? kT0 + c.delta : kT0);
}

// The shortest accepted step lies between 0.0333 and 0.0334 s, which fits 30 images a second. A
// step back of any tested size renders at once, so a host that jumps back in time does not have to
// wait until the old time is reached again.
INSTANTIATE_TEST_SUITE_P(Deltas, Clock,
                         ::testing::Values(ClockCase{"SameTime", 0, false}, ClockCase{"HalfAFrame", 0.0167, false},
                                           ClockCase{"JustShort", 0.0333, false}, ClockCase{"JustPast", 0.0334, true},
                                           ClockCase{"Later", 0.5, true}, ClockCase{"SlightlyBack", -0.001, true},
                                           ClockCase{"FarBack", -90, true}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// Three analysis images of different greys in flight fill the ring: later frames render none, however late or
// early. When the fences signal, the lowest slot becomes the job and the other two are dropped, as the worker's
// record of the frame's luma shows.
TEST_F(SubjectTest, AFullRingRendersNothingAndYieldsOneJob) {
  const float greys[Subject::kSlots] = {0.2f, 0.5f, 0.8f};
  {
    HeldReadBacks held;
    for (int i = 0; i < Subject::kSlots; ++i) {
      // The greys lie 0.3 apart, so the luma of the result can be matched to one slot without
      // doubt.
      fxtest::FillInput(input, [&](int, int) { return Rgba{greys[i], greys[i], greys[i], 1}; });
      RunFrame(kT0 + 0.05 * i);
      // Slots fill in index order, which ties greys[i] to slot i for the check at the end.
      ASSERT_NE(subject.ReadBack(i).fence, nullptr) << "slot " << i;
    }
    // Either of these times would be due with a free slot, so it is the full ring alone that stops
    // them.
    RunFrame(kT0 + 1);
    RunFrame(kT0 - 5);
    EXPECT_EQ(FencedSlots(), Subject::kSlots);
    // The comparison can be exact: the last image was made at 0.05 * 2 past the start, and
    // doubling a double loses nothing.
    EXPECT_EQ(subject.LastAnalysisTime(), kT0 + 0.1);
  }
  glFinish();
  RunFrame(kT0 + 2);
  EXPECT_EQ(FencedSlots(), 0) << "every completed read-back frees its slot";
  EXPECT_EQ(subject.LastAnalysisTime(), kT0 + 0.1) << "no new image while the job waits";
  // Waits without running frames, as a further frame could render a new image and hand over
  // another job.
  ASSERT_TRUE(WaitUntilIdle());
  fx::AnalysisResult result;
  // Asks the worker directly for anything newer than sequence 0, since the subject itself picks up
  // results only in Update.
  ASSERT_TRUE(subject.Worker().TakeNewer(0, result));
  // A sequence of 1 shows that a single job was analysed; a second or third read-back handed over
  // would have raised it.
  EXPECT_EQ(result.seq, 1u);
  EXPECT_NEAR(result.info.frameLum[1], greys[0], 0.05f) << "the job is slot 0's picture";
}

TEST_F(SubjectTest, AReadBackCompletingWhileTheWorkerIsBusyIsDropped) {
  {
    HeldReadBacks held;
    RunFrame(kT0);
    ASSERT_EQ(FencedSlots(), 1);
    // The hold comes after the frame, because a held worker would have kept the analysis image
    // from being rendered at all.
    HoldWorker();
  }
  glFinish();
  // The fence has signalled, so this frame frees the slot, but the held worker takes no job and
  // gets no new image either.
  RunFrame(kT0 + 0.05);
  EXPECT_EQ(FencedSlots(), 0);
  EXPECT_EQ(subject.LastAnalysisTime(), kT0);
  const fx::AnalysisWorker::State state = subject.Worker().Peek();
  EXPECT_FALSE(state.pending || state.busy || state.results > 0) << "no job was handed over";
  subject.Worker().Hold(false);
  // Held again so that the slot of the new image stays countable however fast the GPU finishes.
  HeldReadBacks held;
  RunFrame(kT0 + 0.1);
  EXPECT_EQ(FencedSlots(), 1) << "an idle worker gets the next analysis image";
  EXPECT_EQ(subject.LastAnalysisTime(), kT0 + 0.1);
}

// ---- life cycle and GL state ----

TEST_F(SubjectTest, UpdateDoesNothingWithoutGl) {
  const auto expectUntouched = [this](Subject& s, const char* when) {
    // The host's framebuffer is bound first and in.fbo is not set, so finding the binding
    // unchanged below means that Update returned before touching it.
    glBindFramebuffer(GL_FRAMEBUFFER, host.fbo);
    Subject::Input in;
    in.inputTex = input.id;
    in.width = 640;
    in.height = 360;
    in.mode = SubjectMode::kAiPerson;
    in.face = true;
    in.time = kT0;
    in.dt = fxtest::kFrameDt;
    s.Update(in);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), host.fbo) << when;
    EXPECT_FALSE(s.WorkerRunning()) << when;
    EXPECT_EQ(s.MaskTarget().fbo, 0u) << when;
    EXPECT_EQ(s.AnalysisTarget().fbo, 0u) << when;
    for (int i = 0; i < Subject::kSlots; ++i) EXPECT_EQ(s.ReadBack(i).fence, nullptr) << when;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << when;
  };
  // Never gets InitGL, unlike the fixture's own subject.
  Subject fresh;
  expectUntouched(fresh, "before InitGL");
  EXPECT_EQ(fresh.LastAnalysisTime(), -1);

  RunFrame(kT0);
  ASSERT_TRUE(subject.WorkerRunning());
  // TearDown calls DeInitGL once more on this subject, so a second call has to be harmless.
  subject.DeInitGL();
  EXPECT_FALSE(subject.WorkerRunning());
  expectUntouched(subject, "after DeInitGL");
  // The clock value outlives DeInitGL; it shows that the call just made did not render an image at
  // the same or another time.
  EXPECT_EQ(subject.LastAnalysisTime(), kT0);
}

TEST_F(SubjectTest, AfterARestartTheRecordWaitsForANewResult) {
  HoldWorker();
  const Subject::Info first = SomeInfo(0), second = SomeInfo(0.1f), third = SomeInfo(0.05f);
  Publish(first);
  // A delta of 0 moves nothing, but the first result is copied whole regardless, so `first` is now
  // shown.
  RunFrame(kT0, 0);
  Publish(second);
  RunFrame(kT0 + 0.05, 0);  // taken over as the goal, not moved towards yet
  ExpectSameInfo(subject.Goal(), second);

  subject.DeInitGL();
  EXPECT_FALSE(subject.WorkerRunning());
  EXPECT_FALSE(subject.HasResult());
  ASSERT_TRUE(subject.InitGL());
  // DeInitGL ended the earlier hold, so the worker must be held anew to keep real results out.
  HoldWorker();
  // With this delta the record would cover about 97 % of the way to `second` if the old goal were
  // still followed, so staying at `first` proves that it is not.
  RunFrame(kT0 + 0.1, 0.25);
  EXPECT_TRUE(subject.WorkerRunning()) << "the first frame starts a new worker";
  ExpectArray(subject.Shown().box, first.box, 4, "box before a new result");
  ExpectArray(subject.Shown().frameLum, first.frameLum, 3, "frameLum before a new result");

  Publish(third);
  RunFrame(kT0 + 0.15, 0.25);
  // An exact match, though easing over 0.25 s would fall short of it: after a restart the next
  // result counts as a first one again.
  ExpectSameInfo(subject.Shown(), third);
}

struct StateCase {
  const char* name;
  int mode;
  // Without it the AI and automatic modes have no mask to draw and merely clear the target.
  bool result;  // a result is published before the frame (the refine or alpha pass runs)
  bool alphaCutout;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class StateLeft : public SubjectTest, public ::testing::WithParamInterface<StateCase> {};

// The first frame of a fresh subject renders an analysis image too, so each case runs every pass of its mode.
TEST_P(StateLeft, IsTheHostsBaseline) {
  const StateCase& c = GetParam();
  if (c.result) {
    Subject::Info info = SomeInfo(0);
    info.alphaCutout = c.alphaCutout;
    Publish(info);
  }
  mode = c.mode;
  RunFrame(kT0);
  auto get = [](GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
  };
  // Draw and read framebuffers are separate bindings, and a pass that copies or reads pixels may
  // change just one, so both are checked.
  EXPECT_EQ(get(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(host.fbo));
  EXPECT_EQ(get(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(host.fbo));
  EXPECT_EQ(get(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(get(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  EXPECT_EQ(get(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  EXPECT_EQ(get(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  EXPECT_EQ(get(GL_VERTEX_ARRAY_BINDING), 0);
  EXPECT_EQ(get(GL_PACK_ALIGNMENT), 4);
  EXPECT_EQ(get(GL_UNPACK_ALIGNMENT), 4);
  // Unit 1 goes first so that the loop ends with unit 0 active, as the host expects it.
  for (int unit : {1, 0}) {
    glActiveTexture(GL_TEXTURE0 + unit);
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), 0) << "unit " << unit;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The numbers 0 to 3 are automatic, AI person, input alpha and whole frame; 7 is none of them and
// runs the AI passes.
INSTANTIATE_TEST_SUITE_P(
    Modes, StateLeft,
    ::testing::Values(StateCase{"AutoBeforeAResult", 0, false, false}, StateCase{"AutoWithACutout", 0, true, true},
                      StateCase{"AiPersonWithAResult", 1, true, false}, StateCase{"InputAlpha", 2, false, false},
                      StateCase{"WholeFrame", 3, true, false}, StateCase{"UnknownWithAResult", 7, true, false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

// ---- result pickup and easing ----

// Rows differ from each other and from their mirror image, so a flipped or shifted upload shows.
std::vector<uint8_t> MaskPattern(int w, int h) {
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    // The value wraps at 256: x = 100, y = 10 gives 370 and is stored as 114.
    for (int x = 0; x < w; ++x) mask[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 3 + y * 7) & 255);
  }
  return mask;
}

std::vector<uint8_t> TexBytes(const fx::Tex& tex) {
  std::vector<uint8_t> bytes(static_cast<size_t>(tex.width) * tex.height, 0);
  glBindTexture(GL_TEXTURE_2D, tex.id);
  // Rows are packed without padding, as in `bytes`; the value 4 put back afterwards is GL's
  // default, which the state tests expect to find.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

TEST_F(SubjectTest, EachResultMaskIsUploadedAtItsSize) {
  HoldWorker();
  // The size changes and then changes back, so storage kept from an earlier result would show in
  // either direction.
  const int sizes[][2] = {{256, 144}, {256, 256}, {256, 144}};
  double time = kT0;
  for (const auto& size : sizes) {
    const std::vector<uint8_t> mask = MaskPattern(size[0], size[1]);
    Publish(SomeInfo(0), size[0], size[1], mask);
    RunFrame(time += 0.05);
    EXPECT_EQ(subject.WorkerMask().width, size[0]);
    EXPECT_EQ(subject.WorkerMask().height, size[1]);
    // GL is asked as well, because the size noted in the Tex could change without the texture's
    // storage following.
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, subject.WorkerMask().id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, size[0]);
    EXPECT_EQ(h, size[1]);
    EXPECT_EQ(TexBytes(subject.WorkerMask()), mask) << size[0] << "x" << size[1];
  }
}

TEST_F(SubjectTest, TheFirstResultIsCopiedWhole) {
  HoldWorker();
  const Subject::Info info = SomeInfo(0.07f);
  Publish(info);
  // The delta is not 0 on purpose: an eased record would end between the initial values and
  // `info`.
  RunFrame(kT0, 0.25);
  EXPECT_TRUE(subject.HasResult());
  ExpectSameInfo(subject.Shown(), info);
  ExpectSameInfo(subject.Goal(), info);
}

struct EaseCase {
  const char* name;
  double dt;
  int frames;
  // Computed by hand from the rates in the comment on the cases. Two frames of 0.05 s each leave
  // exp(-0.7) = 0.4966 of the way, together 0.2466, so 0.7534 is covered, the same as one frame of
  // 0.1 s.
  double geometry, luma;  // fraction of the way covered
};

void PrintTo(const EaseCase& c, std::ostream* os) { *os << c.name << " (" << c.frames << " x " << c.dt << " s)"; }

class Easing : public SubjectTest, public ::testing::WithParamInterface<EaseCase> {};

TEST_P(Easing, CoversTheWayAtItsRate) {
  const EaseCase& c = GetParam();
  HoldWorker();
  const Subject::Info from = SomeInfo(0), to = SomeInfo(0.1f);
  Publish(from);
  // Copies `from` whole, which gives the easing a known start; the delta of 0 adds no movement.
  RunFrame(kT0, 0);
  Publish(to);
  // The first of these frames takes `to` over and moves towards it in the same Update, so the way
  // covered is that of c.frames deltas and not one fewer.
  for (int i = 1; i <= c.frames; ++i) RunFrame(kT0 + 0.05 * i, c.dt);

  ExpectEased(subject.Shown().box, from.box, to.box, 4, c.geometry, "box");
  ExpectEased(subject.Shown().head, from.head, to.head, 3, c.geometry, "head");
  ExpectEased(subject.Shown().face, from.face, to.face, 4, c.geometry, "face");
  ExpectEased(subject.Shown().personLum, from.personLum, to.personLum, 3, c.luma, "personLum");
  ExpectEased(subject.Shown().frameLum, from.frameLum, to.frameLum, 3, c.luma, "frameLum");
  // Taken as they are.
  EXPECT_EQ(subject.Shown().hasPerson, to.hasPerson);
  // Flags and scores are never blended, so they hold the new value even in the case where the
  // geometry has not moved at all.
  EXPECT_EQ(subject.Shown().hasFace, to.hasFace);
  EXPECT_EQ(subject.Shown().faceScore, to.faceScore);
  EXPECT_EQ(subject.Shown().coverage, to.coverage);
  EXPECT_EQ(subject.Shown().maskChange, to.maskChange);
  EXPECT_EQ(subject.Shown().alphaCutout, to.alphaCutout);
}

// Fractions 1 - exp(-14 t) for the geometry and 1 - exp(-3 t) for the luma, t the time covered.
INSTANTIATE_TEST_SUITE_P(Deltas, Easing,
                         ::testing::Values(EaseCase{"StillFrame", 0, 1, 0, 0},
                                           EaseCase{"NegativeDeltaActsAsZero", -0.1, 1, 0, 0},
                                           EaseCase{"SixtyHertz", 1.0 / 60, 1, 0.20811043366, 0.04877057550},
                                           EaseCase{"LongestFrame", 0.25, 1, 0.96980261658, 0.52763344726},
                                           EaseCase{"TwoFramesAsOne", 0.05, 2, 0.75340303606, 0.25918177932}),
                         [](const ::testing::TestParamInfo<EaseCase>& info) { return info.param.name; });

TEST_F(SubjectTest, TheFirstFaceJumpsLaterOnesGlideALostOneStays) {
  HoldWorker();
  Subject::Info info = SomeInfo(0);
  info.hasFace = false;
  // A box of zeros, as in the record before any face, must not become a starting point for easing
  // later.
  std::memset(info.face, 0, sizeof info.face);
  Publish(info);
  RunFrame(kT0, 0);
  const float zero[4] = {};
  ExpectArray(subject.Shown().face, zero, 4, "no face yet");

  const float first[4] = {0.4f, 0.5f, 0.6f, 0.8f};
  info.hasFace = true;
  std::memcpy(info.face, first, sizeof first);
  Publish(info);
  // The delta would cover just 75 % of the way, so an exact match proves a jump; gliding would
  // sweep the box in from the zeros.
  RunFrame(kT0 + 0.05, 0.1);
  ExpectArray(subject.Shown().face, first, 4, "the first face");

  const float second[4] = {0.3f, 0.45f, 0.5f, 0.7f};
  std::memcpy(info.face, second, sizeof second);
  Publish(info);
  RunFrame(kT0 + 0.1, 0.1);
  // The weight is 1 - exp(-14 * 0.1): the left value goes from 0.4 towards 0.3 and reads 0.3247.
  ExpectEased(subject.Shown().face, first, second, 4, 0.75340303606, "the next face");
  float last[4];
  // Copied out, because the frames that follow go on changing the subject's record.
  std::memcpy(last, subject.Shown().face, sizeof last);

  info.hasFace = false;
  std::memset(info.face, 0, sizeof info.face);
  Publish(info);
  // Easing would bring the box close to the zeros within these 0.75 s, so keeping its value shows
  // that a lost face moves nothing.
  for (int i = 0; i < 3; ++i) RunFrame(kT0 + 0.15 + 0.05 * i, 0.25);
  EXPECT_FALSE(subject.Shown().hasFace);
  ExpectArray(subject.Shown().face, last, 4, "a lost face");
}

// ---- the face crop ----

struct FaceCase {
  const char* name;
  bool face;       // the effect wants face detection
  bool hasPerson;  // of the result taken over
  bool crop;
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

// TwoImages needs held read-backs, because it counts the occupied slots. Despite the name it
// leaves three images in the ring: one without a result, one in the frame that takes the result
// over, and slot 2, the first that may carry a crop.
class FaceCropTest : public SubjectTest {
 protected:
  // Two analysis images: the first one before the result is taken over, the second after. The result sets the
  // region the next crop is cut from, `faceRoi`.
  void TwoImages(const Subject::Info& info) {
    RunFrame(kT0);
    ASSERT_EQ(FencedSlots(), 1);
    EXPECT_FALSE(subject.ReadBack(0).job.face) << "no crop before a result";
    EXPECT_EQ(subject.FaceTarget().fbo, 0u);
    Publish(info);
    // The expected region comes from NextFaceRoi itself, so the tests check which region the
    // subject uses and not how it is worked out.
    fx::NextFaceRoi(info, static_cast<float>(width) / static_cast<float>(height), faceRoi);
    // The image is rendered before the result is picked up within the same Update, so the new
    // record can affect the next image at the earliest.
    RunFrame(kT0 + 0.05);
    ASSERT_TRUE(subject.HasResult());
    ASSERT_EQ(FencedSlots(), 2);
    EXPECT_FALSE(subject.ReadBack(1).job.face) << "the result is taken over after this frame's image";
    RunFrame(kT0 + 0.1);
    ASSERT_EQ(FencedSlots(), 3);
  }

  float faceRoi[4] = {};
};

class FaceCrop : public FaceCropTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FaceCrop, IsCutOnlyForAPersonWhenWanted) {
  const FaceCase& c = GetParam();
  HeldReadBacks held;
  face = c.face;
  Subject::Info info = SomeInfo(0);
  info.hasPerson = c.hasPerson;
  TwoImages(info);
  const Subject::Slot& slot = subject.ReadBack(2);
  EXPECT_EQ(slot.job.face, c.crop);
  // The target is created on demand: where no crop is cut it must not exist either.
  EXPECT_EQ(subject.FaceTarget().fbo != 0, c.crop);
  if (c.crop) {
    ExpectArray(slot.job.roi, faceRoi, 4, "roi");
    EXPECT_EQ(subject.FaceTarget().tex.width, fx::kFaceSize);
    EXPECT_EQ(subject.FaceTarget().tex.height, fx::kFaceSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Conditions, FaceCrop,
                         ::testing::Values(FaceCase{"PersonAndFaceWanted", true, true, true},
                                           FaceCase{"FaceNotWanted", false, true, false},
                                           FaceCase{"NoPerson", true, false, false}),
                         [](const ::testing::TestParamInfo<FaceCase>& info) { return info.param.name; });

// The crop shows the face region of a frame whose red and green run from 0 to 1 across and up, and follows the
// analysis image in the slot's buffer.
TEST_F(FaceCropTest, ShowsTheFaceRegionBehindTheAnalysisImage) {
  HeldReadBacks held;
  // The fixture's own input is freed before its handle is replaced; TearDown then releases the new
  // one.
  ReleaseInput(input);
  input = fxtest::MakeInput(256, 256, [](int x, int y) -> Rgba {
    // Each texel holds the coordinate of its centre, so a linear sample at (u, v) inside the
    // picture returns u in red and v in green.
    return {(static_cast<float>(x) + 0.5f) / 256, (static_cast<float>(y) + 0.5f) / 256, 0.5f, 1};
  });
  // An aspect of 1 makes the analysis image 256x256, the size the buffers below are made for.
  width = height = 256;
  face = true;
  TwoImages(SomeInfo(0));

  glBindFramebuffer(GL_FRAMEBUFFER, subject.FaceTarget().fbo);
  const Pixels crop = fxtest::ReadPixels(fx::kFaceSize, fx::kFaceSize);
  // The bytes are read from both targets for an exact comparison with the slot's buffer, apart
  // from the float copy used for the tolerance check.
  std::vector<uint8_t> cropBytes(fx::kFaceSize * fx::kFaceSize * 4), downBytes(256 * 256 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, fx::kFaceSize, fx::kFaceSize, GL_RGBA, GL_UNSIGNED_BYTE, cropBytes.data());
  glBindFramebuffer(GL_FRAMEBUFFER, subject.AnalysisTarget().fbo);
  glReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, downBytes.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, host.fbo);
  for (int y = 0; y < fx::kFaceSize; ++y) {
    for (int x = 0; x < fx::kFaceSize; ++x) {
      // Maps a crop pixel's centre into the region: halfway across the crop, u is the region's
      // left edge plus half its width. The tolerance of 1.5 steps covers 8-bit rounding and
      // sampling.
      const float u = faceRoi[0] + (static_cast<float>(x) + 0.5f) / fx::kFaceSize * faceRoi[2];
      const float v = faceRoi[1] + (static_cast<float>(y) + 0.5f) / fx::kFaceSize * faceRoi[3];
      ASSERT_NEAR(crop.At(x, y)[0], u, 1.5f / 255) << x << ", " << y;
      ASSERT_NEAR(crop.At(x, y)[1], v, 1.5f / 255) << x << ", " << y;
    }
  }

  // The read into the pixel buffer runs on the GPU's own time, so it has to finish before the
  // contents are compared.
  glFinish();
  glBindBuffer(GL_PIXEL_PACK_BUFFER, subject.ReadBack(2).pbo);
  const auto* mapped = static_cast<const uint8_t*>(
      glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, downBytes.size() + cropBytes.size(), GL_MAP_READ_BIT));
  ASSERT_NE(mapped, nullptr);
  // Copied before unmapping, as the mapped pointer is no longer valid afterwards.
  const std::vector<uint8_t> ring(mapped, mapped + downBytes.size() + cropBytes.size());
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  // Left bound, the buffer would make later pixel reads treat their destination pointers as
  // offsets into it.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  EXPECT_TRUE(std::equal(downBytes.begin(), downBytes.end(), ring.begin())) << "the analysis image comes first";
  // The analysis image takes 256 * 256 * 4 = 262144 bytes, so the crop must start at exactly that
  // offset, with no gap.
  EXPECT_TRUE(std::equal(cropBytes.begin(), cropBytes.end(), ring.begin() + downBytes.size())) << "the crop follows it";
}

}  // namespace
