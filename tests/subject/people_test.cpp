// Acceptance of the person analysis on real pictures. fx::Subject is driven frame by frame on a real GL context with
// the bundled sample and clips made from it (stills, a pan, a zoom, the person leaving the frame and coming back).
// The final mask is compared with the TFLite runtime's segmentation of the very analysis image the worker saw; the
// eased record's box, head, luma points and face box are checked against the picture. The figures are printed and
// recorded as test properties, so they can be quoted from a run; FX_PEOPLE_DUMP=1 also writes both masks of every
// step as PGM files under /tmp (as a failing IoU always does).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_api.h"
#include "host/image.h"
#include "subject/subject.h"
#include "tests/support/gl_test.h"
#include "tests/support/litert_oracle.h"

namespace fx {
namespace {

constexpr char kSamplePath[] = FX_MEDIA_DIR "/astronaut.png";
// Where the astronaut's head lies in the sample, pixels from its top left.
constexpr float kHeadX0 = 150, kHeadX1 = 300, kHeadY0 = 20, kHeadY1 = 190;
constexpr uint8_t kWall[3] = {172, 168, 160};  // the plain wall around and behind the placed sample

constexpr float kMinIou = 0.9f;
constexpr float kOneBin = 1.0f / 64;
// A hold is over once this many results were taken over since the picture changed (a few of the first may still
// come from read-backs of the previous picture) and the newest result barely moved the worker's mask.
constexpr int kHoldResults = 4;
constexpr float kQuietChange = 0.002f;
constexpr double kHoldDeadline = 30.0;  // wall-clock seconds
constexpr double kFrameDt = 1.0 / 30;
// Then this many frames of the longest frame delta: the luma points ease at 3 per second, so 4 s of frame time
// leave exp(-12) of any distance.
constexpr int kEaseFrames = 16;
constexpr double kEaseDt = 0.25;

// The sample in a frame: scaled by `scale`, its top left corner at (x, y) frame pixels from the frame's top left.
struct Placement {
  float scale = 1, x = 0, y = 0;
};

// Opaque, so straight and premultiplied colour are the same bytes; rows top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

const host::Image& Sample() {
  static host::Image image;
  if (image.width == 0) {
    std::string error;
    if (!host::ReadImage(kSamplePath, image, &error)) ADD_FAILURE() << kSamplePath << ": " << error;
  }
  return image;
}

// Bilinear over the sample with its edge texels repeated; wall outside it. `gain` scales every colour.
Picture Compose(int width, int height, const Placement& at, float gain = 1.0f) {
  const host::Image& sample = Sample();
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(width) * height * 4);
  auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, sample.width - 1);
    y = std::clamp(y, 0, sample.height - 1);
    return static_cast<float>(sample.rgba[(static_cast<size_t>(y) * sample.width + x) * 4 + c]);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* out = &picture.rgba[(static_cast<size_t>(y) * width + x) * 4];
      out[3] = 255;
      const float u = (static_cast<float>(x) + 0.5f - at.x) / at.scale;
      const float v = (static_cast<float>(y) + 0.5f - at.y) / at.scale;
      if (u < 0 || v < 0 || u >= static_cast<float>(sample.width) || v >= static_cast<float>(sample.height)) {
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::lround(kWall[c] * gain));
        continue;
      }
      const float sx = u - 0.5f, sy = v - 0.5f;
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
      for (int c = 0; c < 3; ++c) {
        const float top = texel(ix, iy, c) * (1 - fx) + texel(ix + 1, iy, c) * fx;
        const float bottom = texel(ix, iy + 1, c) * (1 - fx) + texel(ix + 1, iy + 1, c) * fx;
        out[c] = static_cast<uint8_t>(std::lround(std::min(255.0f, (top * (1 - fy) + bottom * fy) * gain)));
      }
    }
  }
  return picture;
}

// A point of the frame (uv, y up) in sample pixels from the sample's top left.
void ToSample(const Placement& at, int width, int height, float u, float v, float* sx, float* sy) {
  *sx = (u * static_cast<float>(width) - at.x) / at.scale;
  *sy = ((1 - v) * static_cast<float>(height) - at.y) / at.scale;
}

// A one-channel picture, rows top first.
struct Gray {
  int width = 0, height = 0;
  std::vector<float> v;
  float At(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

// Bilinear, texel centres aligned, edges repeated.
Gray Upsample(const Gray& in, int width, int height) {
  Gray out{width, height, std::vector<float>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    const float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(in.height) / static_cast<float>(height) - 0.5f;
    const int y0 = static_cast<int>(std::floor(sy));
    const float fy = sy - static_cast<float>(y0);
    const int ya = std::clamp(y0, 0, in.height - 1), yb = std::clamp(y0 + 1, 0, in.height - 1);
    for (int x = 0; x < width; ++x) {
      const float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(in.width) / static_cast<float>(width) - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx));
      const float fx = sx - static_cast<float>(x0);
      const int xa = std::clamp(x0, 0, in.width - 1), xb = std::clamp(x0 + 1, 0, in.width - 1);
      const float top = in.At(xa, ya) * (1 - fx) + in.At(xb, ya) * fx;
      const float bottom = in.At(xa, yb) * (1 - fx) + in.At(xb, yb) * fx;
      out.v[static_cast<size_t>(y) * width + x] = top * (1 - fy) + bottom * fy;
    }
  }
  return out;
}

void WritePgm(const std::string& path, const Gray& g) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P5\n%d %d\n255\n", g.width, g.height);
  for (float value : g.v) std::fputc(static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)), f);
  std::fclose(f);
}

// The analysis image as the worker receives it: RGBA bytes, bottom row first.
struct AnalysisImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  // The segmentation input exactly as the worker prepares it: rows top first, RGB scaled by the float 1/255.
  std::vector<float> NetworkInput() const {
    std::vector<float> input(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = &rgba[static_cast<size_t>(height - 1 - y) * width * 4];
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          input[(static_cast<size_t>(y) * width + x) * 3 + c] = static_cast<float>(row[4 * x + c]) * 0.003921569f;
        }
      }
    }
    return input;
  }
};

// The runtime's person probabilities for an analysis image, rows top first.
// A crop's mask (top row first) placed in a width x height frame mask where the crop `region` (x0, y0, w, h, uv)
// lies: bilinear, texel centres aligned; 0 outside the region.
Gray InFrame(const Gray& crop, const float* region, int width, int height) {
  Gray out{width, height, std::vector<float>(static_cast<size_t>(width) * height, 0.0f)};
  for (int y = 0; y < height; ++y) {
    const float v = 1 - (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float cv = (v - region[1]) / region[3];
    if (cv < 0 || cv >= 1) continue;
    const float sy = (1 - cv) * static_cast<float>(crop.height) - 0.5f;
    const int y0 = static_cast<int>(std::floor(sy));
    const float fy = sy - static_cast<float>(y0);
    const int ya = std::clamp(y0, 0, crop.height - 1), yb = std::clamp(y0 + 1, 0, crop.height - 1);
    for (int x = 0; x < width; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
      const float cu = (u - region[0]) / region[2];
      if (cu < 0 || cu >= 1) continue;
      const float sx = cu * static_cast<float>(crop.width) - 0.5f;
      const int x0 = static_cast<int>(std::floor(sx));
      const float fx = sx - static_cast<float>(x0);
      const int xa = std::clamp(x0, 0, crop.width - 1), xb = std::clamp(x0 + 1, 0, crop.width - 1);
      const float top = crop.At(xa, ya) * (1 - fx) + crop.At(xb, ya) * fx;
      const float bottom = crop.At(xa, yb) * (1 - fx) + crop.At(xb, yb) * fx;
      out.v[static_cast<size_t>(y) * width + x] = top * (1 - fy) + bottom * fy;
    }
  }
  return out;
}

::testing::AssertionResult RuntimeMask(const AnalysisImage& image, Gray* mask) {
  const char* model = image.height == 144 ? fxtest::kSegLandFile : fxtest::kSegSqFile;
  std::vector<std::vector<float>> outputs;
  std::string error;
  if (!fxtest::RunOracle(model, image.height, image.width, 3, image.NetworkInput(), outputs, &error)) {
    return ::testing::AssertionFailure() << model << ": " << error;
  }
  const size_t n = static_cast<size_t>(image.width) * image.height;
  if (outputs.empty() || outputs[0].size() != n) {
    return ::testing::AssertionFailure() << model << ": expected one output of " << n << " values";
  }
  *mask = Gray{image.width, image.height, outputs[0]};
  return ::testing::AssertionSuccess();
}

// Plays the host around one fx::Subject: its own clock, an input texture, an output framebuffer.
class Driver {
 public:
  bool Init() {
    if (!CreateTarget(output, {.width = 16, .height = 16, .format = GL_RGBA8})) return false;
    return subject.InitGL();
  }

  void Release() {
    subject.DeInitGL();
    DestroyTex(input);
    DestroyTarget(output);
  }

  void Show(const Picture& picture) {
    CreateTex(input, {.width = picture.width,
                      .height = picture.height,
                      .format = GL_RGBA8,
                      .linear = true,
                      .pixels = FlipRows(picture).data(),
                      .uploadFormat = GL_RGBA,
                      .uploadType = GL_UNSIGNED_BYTE});
    width = picture.width;
    height = picture.height;
    resultsSinceChange = 0;
    findsAtChange = subject.Worker().Peek().finds;
  }

  // Frames until the analysis has settled on the picture shown, then frames for the easing to arrive.
  ::testing::AssertionResult Hold(bool face) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      RunFrame(face, kFrameDt);
      // A face is looked for from the job after the one that found the person: give it a few more results.
      const bool faceDue = face && !subject.Goal().hasFace && resultsSinceChange < 3 * kHoldResults;
      if (resultsSinceChange >= kHoldResults && subject.Shown().maskChange < kQuietChange && !faceDue) break;
      const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
      if (spent.count() > kHoldDeadline) {
        return ::testing::AssertionFailure()
               << "the analysis did not settle within " << kHoldDeadline << " s: " << resultsSinceChange
               << " results taken over since the picture changed, the last with maskChange "
               << subject.Shown().maskChange;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    for (int i = 0; i < kEaseFrames; ++i) RunFrame(face, kEaseDt);
    return ::testing::AssertionSuccess();
  }

  // The final mask, 0..1, rows top first.
  Gray Mask() const {
    const Tex& tex = subject.MaskTarget().tex;
    std::vector<uint8_t> bytes(static_cast<size_t>(tex.width) * tex.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, subject.MaskTarget().fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, tex.width, tex.height, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Gray mask{tex.width, tex.height, std::vector<float>(bytes.size())};
    for (int y = 0; y < tex.height; ++y) {
      for (int x = 0; x < tex.width; ++x) {
        mask.v[static_cast<size_t>(y) * tex.width + x] =
            bytes[static_cast<size_t>(tex.height - 1 - y) * tex.width + x] / 255.0f;
      }
    }
    return mask;
  }

  // The newest analysis image (the overview of the frame, or one of the last job's crops, 0 or 1); for a still
  // picture every one is the same.
  AnalysisImage Analysis(int crop = -1) const {
    const Target& target = crop >= 0 ? subject.CropTarget(crop) : subject.AnalysisTarget();
    AnalysisImage image;
    image.width = target.tex.width;
    image.height = target.tex.height;
    image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return image;
  }

  Subject subject;
  int width = 0, height = 0;

 private:
  static std::vector<uint8_t> FlipRows(const Picture& picture) {
    const size_t stride = static_cast<size_t>(picture.width) * 4;
    std::vector<uint8_t> flipped(picture.rgba.size());
    for (int y = 0; y < picture.height; ++y) {
      std::copy_n(&picture.rgba[y * stride], stride, &flipped[(picture.height - 1 - y) * stride]);
    }
    return flipped;
  }

  void RunFrame(bool face, double dt) {
    const uint64_t before = subject.TakenSeq();
    time += dt;
    Subject::Input in;
    in.inputTex = input.id;
    in.width = width;
    in.height = height;
    in.mode = fx::SubjectMode::kAiPerson;
    in.face = face;
    in.time = time;
    in.dt = dt;
    in.fbo = output.fbo;
    subject.Update(in);
    // Results count once the person finder has looked at the new picture.
    if (subject.Worker().Peek().finds > findsAtChange) {
      resultsSinceChange += static_cast<int>(subject.TakenSeq() - before);
    }
  }

  Tex input;
  Target output;
  double time = 100;
  int resultsSinceChange = 0;
  uint64_t findsAtChange = 0;
};

class PeopleTest : public fxtest::GlTest {
 protected:
  void SetUp() override {
    fxtest::GlTest::SetUp();
    const std::string missing = fxtest::OracleMissing(fxtest::kSegLandFile) + fxtest::OracleMissing(fxtest::kSegSqFile);
    ASSERT_TRUE(missing.empty()) << missing;
    ASSERT_GT(Sample().width, 0);
    ASSERT_TRUE(driver.Init());
  }
  void TearDown() override { driver.Release(); }

  void Record(const std::string& key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    RecordProperty(key, text);
  }

  Driver driver;
};

// ---------------------------------------------------------------------------------------------------------------
// The final mask against the runtime, step by step through clips made from the sample.

// What the top of the person's silhouette is, which decides where the head estimate can land.
enum class Top {
  kNone,  // no person in the frame
  kHead,  // her hair: the head circle must sit on her head
  // The flag beside her, which both networks take in with her when a wide stretch of wall lies to its left. Its top
  // reaches the frame's top, above her hair, and the head estimate (the mean column of the silhouette's top band)
  // falls between the two, off the person: printed, not asserted.
  kFlag,
};

struct Step {
  const char* name;
  Placement at;
  Top top;
};

struct ClipCase {
  const char* name;
  int width, height;
  std::vector<Step> steps;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
  *os << c.name << " (" << c.width << " x " << c.height << ", " << c.steps.size() << " steps)";
}

// The sample filling the height of a 16:9 frame, its left edge at x.
constexpr float kWide = 720.0f / 512;
Step Wide(const char* name, float x, Top top) { return {name, {kWide, x, 0}, top}; }

// A crop of the sample `zoom` times enlarged to fill a 512 x 512 frame, centred on the astronaut's face where the
// sample allows it.
Step Zoom(const char* name, float zoom) {
  const float side = 512 / zoom;
  const float x0 = std::clamp(225 - side / 2, 0.0f, 512 - side), y0 = std::clamp(200 - side / 2, 0.0f, 512 - side);
  return {name, {zoom, -x0 * zoom, -y0 * zoom}, Top::kHead};
}

const ClipCase kClips[] = {
    {"SquareStill", 512, 512, {{"still", {1, 0, 0}, Top::kHead}}},
    {"LandscapeStill", 1280, 720, {Wide("still", 280, Top::kFlag)}},
    {"PortraitStill", 720, 1280, {{"still", {720.0f / 512, 0, 280}, Top::kHead}}},
    {"Pan",
     1280,
     720,
     {Wide("x0", 0, Top::kHead), Wide("x140", 140, Top::kHead), Wide("x280", 280, Top::kFlag),
      Wide("x420", 420, Top::kFlag), Wide("x560", 560, Top::kFlag)}},
    {"Zoom", 512, 512, {Zoom("z100", 1.0f), Zoom("z130", 1.3f), Zoom("z170", 1.7f), Zoom("z220", 2.2f)}},
    {"LeaveAndReturn",
     1280,
     720,
     {Wide("in", 280, Top::kFlag), Wide("halfOut", 760, Top::kFlag), Wide("gone", 1280, Top::kNone),
      Wide("back", 280, Top::kFlag)}},
};

class PeopleClipTest : public PeopleTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(PeopleClipTest, MaskBoxAndHeadFollowThePerson) {
  const ClipCase& clip = GetParam();
  for (const Step& step : clip.steps) {
    SCOPED_TRACE(step.name);
    driver.Show(Compose(clip.width, clip.height, step.at));
    ASSERT_TRUE(driver.Hold(false));
    const Subject::Info& shown = driver.subject.Shown();
    const Gray ours = driver.Mask();
    // The runtime's segmentation of the crops of the last job, each placed where it lies, the highest where they
    // overlap (as the worker merges people's masks); of the whole frame's overview when nobody is followed.
    const AnalysisJob& job = driver.subject.LastJob();
    const AnalysisImage image = driver.Analysis(job.crops > 0 ? 0 : -1);
    Gray runtimeLow;
    ASSERT_TRUE(RuntimeMask(image, &runtimeLow));
    Gray runtime = job.crops > 0 ? InFrame(runtimeLow, job.crop[0], ours.width, ours.height)
                                 : Upsample(runtimeLow, ours.width, ours.height);
    for (int i = 1; i < job.crops; ++i) {
      ASSERT_TRUE(RuntimeMask(driver.Analysis(i), &runtimeLow));
      const Gray more = InFrame(runtimeLow, job.crop[i], ours.width, ours.height);
      for (size_t k = 0; k < runtime.v.size(); ++k) runtime.v[k] = std::max(runtime.v[k], more.v[k]);
    }

    int64_t both = 0, either = 0, oursOn = 0, runtimeOn = 0, runtimeInBox = 0;
    for (int y = 0; y < ours.height; ++y) {
      const float v = 1 - (static_cast<float>(y) + 0.5f) / static_cast<float>(ours.height);
      for (int x = 0; x < ours.width; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(ours.width);
        const bool a = ours.At(x, y) >= 0.5f, b = runtime.At(x, y) >= 0.5f;
        both += a && b;
        either += a || b;
        oursOn += a;
        runtimeOn += b;
        runtimeInBox += b && u >= shown.box[0] && u <= shown.box[2] && v >= shown.box[1] && v <= shown.box[3];
      }
    }
    const double pixels = static_cast<double>(ours.width) * ours.height;
    const double iou = either > 0 ? static_cast<double>(both) / static_cast<double>(either) : 1.0;
    const double boxHolds = runtimeOn > 0 ? static_cast<double>(runtimeInBox) / static_cast<double>(runtimeOn) : 1.0;
    std::printf(
        "[people] %s/%s: analysis %dx%d, mask %dx%d, IoU %.4f, person %.2f%% (ours) %.2f%% (runtime), "
        "box holds %.3f of the runtime's person\n",
        clip.name, step.name, image.width, image.height, ours.width, ours.height, iou, 100 * oursOn / pixels,
        100 * runtimeOn / pixels, boxHolds);
    const std::string key = std::string(step.name) + ".";
    Record(key + "iou", iou);
    Record(key + "boxHolds", boxHolds);

    if (step.top == Top::kNone) {
      EXPECT_FALSE(shown.hasPerson);
      EXPECT_LT(oursOn / pixels, 0.005) << "person pixels in our mask of an empty wall";
      EXPECT_LT(runtimeOn / pixels, 0.005) << "the runtime sees a person on an empty wall";
      continue;
    }
    EXPECT_TRUE(shown.hasPerson);
    EXPECT_GE(iou, kMinIou);
    if (iou < kMinIou || std::getenv("FX_PEOPLE_DUMP")) {
      const std::string base = std::string("/tmp/fx_people_") + clip.name + "_" + step.name;
      WritePgm(base + "_ours.pgm", ours);
      WritePgm(base + "_runtime.pgm", runtime);
      std::printf("[people] masks written to %s_{ours,runtime}.pgm\n", base.c_str());
    }

    // The box lies within the frame and holds the person.
    EXPECT_GE(boxHolds, 0.95);
    EXPECT_GE(shown.box[0], 0.0f);
    EXPECT_GE(shown.box[1], 0.0f);
    EXPECT_LE(shown.box[2], 1.0f);
    EXPECT_LE(shown.box[3], 1.0f);
    EXPECT_LT(shown.box[0], shown.box[2]);
    EXPECT_LT(shown.box[1], shown.box[3]);

    // The head circle sits near the top of the box and, where the top of the silhouette is her hair, inside the
    // person on the astronaut's head.
    const float hx = shown.head[0], hy = shown.head[1];
    EXPECT_LE(shown.box[3] - hy, 0.2f * (shown.box[3] - shown.box[1])) << "head centre not near the top of the box";
    const int px = std::clamp(static_cast<int>(hx * static_cast<float>(ours.width)), 0, ours.width - 1);
    const int py = std::clamp(static_cast<int>((1 - hy) * static_cast<float>(ours.height)), 0, ours.height - 1);
    float sx, sy;
    ToSample(step.at, clip.width, clip.height, hx, hy, &sx, &sy);
    const bool onPerson = ours.At(px, py) >= 0.5f;
    const bool onHead = sx >= kHeadX0 && sx <= kHeadX1 && sy >= kHeadY0 && sy <= kHeadY1;
    std::printf("[people] %s/%s: head (%.3f, %.3f) r %.3f, at sample pixel (%.0f, %.0f): %s the person, %s her head\n",
                clip.name, step.name, hx, hy, shown.head[2], sx, sy, onPerson ? "inside" : "outside",
                onHead ? "on" : "off");
    if (step.top == Top::kHead) {
      EXPECT_TRUE(onPerson) << "head centre (" << hx << ", " << hy << ") outside the person";
      EXPECT_TRUE(onHead) << "head centre at sample pixel (" << sx << ", " << sy << ") is not on the astronaut's head";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, PeopleClipTest, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------------------
// Luma points and the face box.

// The luma below which the fraction q of `lumas` lies: the trunc(n q)-th smallest (at least the first).
float Quantile(std::vector<float> lumas, float q) {
  std::sort(lumas.begin(), lumas.end());
  const size_t k = std::max<size_t>(1, static_cast<size_t>(static_cast<float>(lumas.size()) * q));
  return lumas[k - 1];
}

TEST_F(PeopleTest, LumaPointsFollowThePictureAndFallWhenItDarkens) {
  struct Points {
    float frame[3], person[3];
  };
  const float kQ[3] = {0.1f, 0.5f, 0.9f};
  const struct {
    const char* name;
    float gain;
  } kPictures[] = {{"bright", 1.0f}, {"dark", 0.5f}};
  Points seen[2];
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(kPictures[p].name);
    driver.Show(Compose(512, 512, Placement{}, kPictures[p].gain));
    ASSERT_TRUE(driver.Hold(false));
    const AnalysisImage image = driver.Analysis();
    Gray runtime;
    ASSERT_TRUE(RuntimeMask(image, &runtime));
    std::vector<float> frame, person;
    const std::vector<float> rgb = image.NetworkInput();
    for (size_t i = 0; i < runtime.v.size(); ++i) {
      const float luma = 0.2126f * rgb[3 * i] + 0.7152f * rgb[3 * i + 1] + 0.0722f * rgb[3 * i + 2];
      frame.push_back(luma);
      if (runtime.v[i] >= 0.5f) person.push_back(luma);
    }
    ASSERT_FALSE(person.empty());
    const Subject::Info& shown = driver.subject.Shown();
    for (int k = 0; k < 3; ++k) {
      const float frameWant = Quantile(frame, kQ[k]), personWant = Quantile(person, kQ[k]);
      std::printf("[people] luma %s q%.0f: frame %.4f (CPU %.4f), person %.4f (CPU over the runtime's mask %.4f)\n",
                  kPictures[p].name, 100 * kQ[k], shown.frameLum[k], frameWant, shown.personLum[k], personWant);
      Record(std::string(kPictures[p].name) + ".frameLum" + std::to_string(k), shown.frameLum[k]);
      Record(std::string(kPictures[p].name) + ".personLum" + std::to_string(k), shown.personLum[k]);
      EXPECT_NEAR(shown.frameLum[k], frameWant, kOneBin) << "q " << kQ[k];
      // Our person set and the runtime's differ by a few edge pixels.
      EXPECT_NEAR(shown.personLum[k], personWant, 2 * kOneBin) << "q " << kQ[k];
      seen[p].frame[k] = shown.frameLum[k];
      seen[p].person[k] = shown.personLum[k];
    }
  }
  // Every point above the lowest bin drops by more than a bin (a tenth of the sample is black already).
  auto fell = [](float dark, float bright) { return bright < kOneBin ? dark == bright : dark < bright - kOneBin; };
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(fell(seen[1].frame[k], seen[0].frame[k]))
        << "q " << kQ[k] << ": frame " << seen[0].frame[k] << " -> " << seen[1].frame[k];
    EXPECT_TRUE(fell(seen[1].person[k], seen[0].person[k]))
        << "q " << kQ[k] << ": person " << seen[0].person[k] << " -> " << seen[1].person[k];
  }
}

TEST_F(PeopleTest, FaceBoxLandsOnTheFaceAndFollowsAPan) {
  const float kPan[] = {140, 280, 420};
  float firstX = 0, firstY = 0;
  for (size_t i = 0; i < std::size(kPan); ++i) {
    const Step step = Wide("face", kPan[i], Top::kHead);
    SCOPED_TRACE("x " + std::to_string(static_cast<int>(kPan[i])));
    driver.Show(Compose(1280, 720, step.at));
    ASSERT_TRUE(driver.Hold(true));
    const Subject::Info& shown = driver.subject.Shown();
    EXPECT_TRUE(shown.hasPerson);
    EXPECT_NE(driver.subject.FaceTarget().tex.id, 0u) << "no face crop was cut";
    ASSERT_TRUE(shown.hasFace);
    float x0, y0, x1, y1;  // in sample pixels, y down
    ToSample(step.at, 1280, 720, shown.face[0], shown.face[3], &x0, &y0);
    ToSample(step.at, 1280, 720, shown.face[2], shown.face[1], &x1, &y1);
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float frameCx = (shown.face[0] + shown.face[2]) / 2 * 1280;
    std::printf(
        "[people] face at pan x %.0f: score %.3f, box (%.0f, %.0f)-(%.0f, %.0f) in the sample, centre %.1f px "
        "across the frame\n",
        kPan[i], shown.faceScore, x0, y0, x1, y1, frameCx);
    Record("x" + std::to_string(static_cast<int>(kPan[i])) + ".faceCentreX", frameCx);
    EXPECT_GE(x0, kHeadX0);
    EXPECT_LE(x1, kHeadX1);
    EXPECT_GE(y0, kHeadY0);
    EXPECT_LE(y1, kHeadY1);
    EXPECT_LT(x0, x1);
    EXPECT_LT(y0, y1);
    // The same face in the sample at every step: the box moved with the picture.
    if (i == 0) {
      firstX = cx;
      firstY = cy;
    } else {
      EXPECT_NEAR(cx, firstX, 6.0f);
      EXPECT_NEAR(cy, firstY, 6.0f);
    }
  }
}

}  // namespace
}  // namespace fx
