// qelfx-render as a user runs it: a child process with arguments, its exit status, its messages and its files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "host/image.h"
#include "tests/support/thermal_schema.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the tool in `dir` with `args`; stdout and stderr go to files there. Returns the process id, or -1.
pid_t StartTool(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {FX_RENDER_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path out = dir / ".stdout", err = dir / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits for the tool and collects its exit status and output.
ToolRun Wait(const fs::path& dir, pid_t pid) {
  ToolRun run;
  if (pid < 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = Slurp(dir / ".stdout");
  run.err = Slurp(dir / ".stderr");
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  return run;
}

ToolRun RunTool(const fs::path& dir, const std::vector<std::string>& args) { return Wait(dir, StartTool(dir, args)); }

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("fx-render-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The names in the directory, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(RenderTool, WithoutArgumentsRendersTheSample) {
  const ToolRun run = RunTool(dir_, {"--frames", "3", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  host::Image image;
  std::string error;
  ASSERT_TRUE(host::ReadImage((dir_ / "thermal.png").string(), image, &error)) << error;
  EXPECT_EQ(image.width, 512);
  EXPECT_EQ(image.height, 512);
  EXPECT_EQ(Files(), std::vector<std::string>{"thermal.png"});
}

TEST_F(RenderTool, ListShowsParametersAsAHostDoes) {
  const ToolRun run = RunTool(dir_, {"--list", "--set", "Palette=Lava", "--set", "Mix=0.5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("QX01 \"Qel FX Thermal\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(fxtest::Joined(fxtest::SchemaOf("Palette").elements, " | ")), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("4 (Lava)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("50 %"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("35 C"), std::string::npos) << run.out;
  EXPECT_TRUE(Files().empty());
}

TEST_F(RenderTool, PalettesSheetHasATileForEachPalette) {
  const ToolRun run = RunTool(dir_, {"--palettes", "--size", "40x30", "--frames", "2", "--out", "p.png", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  host::Image image;
  std::string error;
  ASSERT_TRUE(host::ReadImage((dir_ / "p.png").string(), image, &error)) << error;
  const int palettes = static_cast<int>(fxtest::SchemaOf("Palette").elements.size());
  EXPECT_EQ(image.width, palettes * 40 + (palettes - 1) * 4);
  EXPECT_GT(image.height, 30);
}

TEST_F(RenderTool, VideoOutAndBackIn) {
  ToolRun run = RunTool(dir_, {"--frames", "4", "--size", "65x49", "--out", "clip.mp4", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"clip.mp4"}) << "no temporary file is left";
  run = RunTool(dir_, {"--in", "clip.mp4", "--out", "last.png", "--set", "Mix=0", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  host::Image image;
  std::string error;
  ASSERT_TRUE(host::ReadImage((dir_ / "last.png").string(), image, &error)) << error;
  EXPECT_EQ(image.width, 66);  // encoded with even sides
}

TEST_F(RenderTool, TimingPrintsTheRatio) {
  const ToolRun run = RunTool(dir_, {"--bench", "3", "--size", "64x48", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("ratio"), std::string::npos) << run.out;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST_F(RenderTool, FastRendersAndSaysOnceWhatItMeansForTheMask) {
  const ToolRun run = RunTool(dir_, {"--fast", "--frames", "5", "--size", "64x48", "--out", "f.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Count(run.err, "--fast: frames are not paced"), 1u) << run.err;
  EXPECT_NE(run.err.find("person mask lags"), std::string::npos) << run.err;
  EXPECT_EQ(Files(), std::vector<std::string>{"f.png"});
}

// The --debug picture, told apart from the mask by its saturated colours.
struct MaskPicture {
  host::Image image;
  bool Grey(int x, int y) const { return At(x, y)[0] == At(x, y)[1] && At(x, y)[1] == At(x, y)[2]; }
  bool Red(int x, int y) const { return At(x, y)[0] > 200 && At(x, y)[1] < 80 && At(x, y)[2] < 80; }
  bool Blue(int x, int y) const { return At(x, y)[2] > 200 && At(x, y)[0] < 80; }
  const uint8_t* At(int x, int y) const { return &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4]; }
  // Share of the grey pixels in [x0, x1) x [y0, y1) (top row 0) that are bright, i.e. person.
  double BrightShare(int x0, int y0, int x1, int y1) const {
    int grey = 0, bright = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (!Grey(x, y)) continue;
        ++grey;
        bright += At(x, y)[0] > 128;
      }
    }
    return grey ? static_cast<double>(bright) / grey : 0.0;
  }
  template <typename Pick>
  int CountWhere(Pick pick) const {
    int n = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) n += pick(x, y);
    }
    return n;
  }
};

struct MaskCase {
  const char* name;
  std::vector<std::string> sets;  // --set values
  int frames;
  bool person;  // the analysis's person; else the whole picture is white
  bool plain;   // --plain-mask: the mask alone, nothing drawn
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class RenderToolMask : public RenderTool, public ::testing::WithParamInterface<MaskCase> {};

// The sample's astronaut (face around x 150..300, y 20..190, body below) in the mask of the tool's own analysis,
// which follows the plugin's "Person". Frames are paced, so the analysis has its wall-clock time for a first result
// with the person in it: the person finder's first look, then her crop, well under 20 frames on an idle machine and
// a few seconds under AddressSanitizer beside another test; a late one shows as the notes below.
TEST_P(RenderToolMask, ShowsTheMaskThePluginIsGiven) {
  const MaskCase& c = GetParam();
  std::vector<std::string> args = {"--debug", "--frames", std::to_string(c.frames), "--out", "look.png"};
  for (const std::string& set : c.sets) args.insert(args.end(), {"--set", set});
  if (c.plain) args.push_back("--plain-mask");
  const ToolRun run = RunTool(dir_, args);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Files(), (std::vector<std::string>{"look.mask.png", "look.png"}));
  EXPECT_NE(run.err.find("wrote look.mask.png"), std::string::npos) << run.err;
  MaskPicture mask;
  std::string error;
  ASSERT_TRUE(host::ReadImage((dir_ / "look.mask.png").string(), mask.image, &error)) << error;
  ASSERT_EQ(mask.image.width, 512);
  ASSERT_EQ(mask.image.height, 512);
  if (!c.person) {
    EXPECT_EQ(mask.CountWhere([&](int x, int y) { return mask.At(x, y)[0] == 255 && mask.Grey(x, y); }), 512 * 512);
    return;
  }
  ASSERT_EQ(run.err.find("no result"), std::string::npos) << "the analysis was too slow for this machine: " << run.err;
  ASSERT_EQ(run.err.find("found no person"), std::string::npos)
      << "the analysis was too slow for this machine: " << run.err;
  EXPECT_GT(mask.BrightShare(160, 260, 352, 452), 0.8) << "the body, low in the middle";
  EXPECT_LT(mask.BrightShare(8, 8, 72, 72), 0.1) << "top left corner";
  EXPECT_LT(mask.BrightShare(440, 8, 504, 72), 0.1) << "top right corner";
  if (c.plain) {
    EXPECT_EQ(mask.CountWhere([&](int x, int y) { return mask.Grey(x, y); }), 512 * 512) << "nothing drawn";
    return;
  }
  EXPECT_GT(mask.CountWhere([&](int x, int y) { return mask.Red(x, y); }), 400) << "the person box";
  // The head circle sits at the face, in the upper part of the picture (uv y-up drawn top row first).
  long sumX = 0, sumY = 0;
  const int blue = mask.CountWhere([&](int x, int y) {
    if (!mask.Blue(x, y)) return false;
    sumX += x;
    sumY += y;
    return true;
  });
  ASSERT_GT(blue, 100) << "the head circle";
  EXPECT_GT(sumX / blue, 150);
  EXPECT_LT(sumX / blue, 300);
  EXPECT_GT(sumY / blue, 20);
  EXPECT_LT(sumY / blue, 190);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderToolMask,
    ::testing::Values(MaskCase{"AiPerson", {}, 150, true, false}, MaskCase{"AiPersonPlain", {}, 150, true, true},
                      MaskCase{"WholeFrame", {"Person=Whole Frame"}, 3, false, false},
                      MaskCase{"InputAlphaOfAnOpaquePicture", {"Person=Input Alpha"}, 3, false, false}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// A video's first stream as ffprobe counts it: size, frame rate and the frames it decodes.
struct VideoStream {
  int width = 0, height = 0, frames = 0;
  std::string rate;
};

VideoStream Probe(const fs::path& dir, const std::string& file) {
  std::vector<std::string> args = {"ffprobe",
                                   "-v",
                                   "error",
                                   "-count_frames",
                                   "-select_streams",
                                   "v:0",
                                   "-show_entries",
                                   "stream=width,height,r_frame_rate,nb_read_frames",
                                   "-of",
                                   "default=noprint_wrappers=1",
                                   file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / ".probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  VideoStream stream;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return stream;
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream lines(Slurp(dir / ".probe"));
  fs::remove(dir / ".probe");
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "width") stream.width = std::stoi(value);
    if (key == "height") stream.height = std::stoi(value);
    if (key == "nb_read_frames") stream.frames = std::stoi(value);
    if (key == "r_frame_rate") stream.rate = value;
  }
  return stream;
}

// Beside a video the mask as a video of its own: every frame, at the output's frame rate, at the mask's size (the
// frame's aspect, at most 1280 wide).
TEST_F(RenderTool, DebugBesideAVideoWritesTheMaskVideo) {
  const ToolRun run = RunTool(dir_, {"--debug", "--fast", "--frames", "5", "--fps", "24", "--size", "1600x900", "--out",
                                     "clip.mp4", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Files(), (std::vector<std::string>{"clip.mask.mp4", "clip.mp4"}));
  const VideoStream clip = Probe(dir_, "clip.mp4"), mask = Probe(dir_, "clip.mask.mp4");
  EXPECT_EQ(clip.frames, 5);
  EXPECT_EQ(mask.frames, 5);
  EXPECT_EQ(mask.rate, "24/1");
  EXPECT_EQ(mask.width, 1280);
  EXPECT_EQ(mask.height, 720);
}

// The mask video follows the performer: its last frame is the mask of the last frame, with the person box and head
// circle drawn (read back through the tool's own bypass, which copies its input).
TEST_F(RenderTool, MaskVideoShowsThePersonOfItsLastFrame) {
  ToolRun run = RunTool(dir_, {"--debug", "--frames", "60", "--out", "look.mp4"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.err.find("no result"), std::string::npos) << "the analysis was too slow for this machine: " << run.err;
  EXPECT_NE(run.err.find("wrote look.mask.mp4"), std::string::npos) << run.err;
  EXPECT_EQ(Probe(dir_, "look.mask.mp4").frames, 60);
  run = RunTool(dir_, {"--in", "look.mask.mp4", "--set", "Mix=0", "--out", "last.png", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  MaskPicture mask;
  std::string error;
  ASSERT_TRUE(host::ReadImage((dir_ / "last.png").string(), mask.image, &error)) << error;
  ASSERT_EQ(mask.image.width, 512);
  // Colours come back through the video's compression, chroma at half resolution: fewer pixels keep their
  // saturation than in the picture.
  EXPECT_GT(mask.CountWhere([&](int x, int y) { return mask.Red(x, y); }), 100) << "the person box";
  EXPECT_GT(mask.CountWhere([&](int x, int y) { return mask.Blue(x, y); }), 30) << "the head circle";
}

TEST_F(RenderTool, HelpNamesTheModuleOfThisSystem) {
  const ToolRun run = RunTool(dir_, {"--help"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("QelFxThermal.so beside this tool"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("out.mask.mp4"), std::string::npos) << run.out;
}

TEST_F(RenderTool, InterruptedVideoLeavesNoFile) {
  const pid_t pid = StartTool(dir_, {"--frames", "100000", "--size", "64x48", "--out", "long.mp4", "--quiet"});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well into the render
  kill(pid, SIGINT);
  const ToolRun run = Wait(dir_, pid);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_TRUE(Files().empty());
}

struct FailCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* errorPart;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class RenderToolFailures : public RenderTool, public ::testing::WithParamInterface<FailCase> {};

// Every failure exits non-zero with a message, and an output file that existed before is left as it was.
TEST_P(RenderToolFailures, ExplainAndLeaveTheOutputAlone) {
  const FailCase& c = GetParam();
  std::ofstream(dir_ / "out.png") << "previous";
  std::ofstream(dir_ / "notes.txt") << "not a picture or a video";
  std::ofstream(dir_ / "fake.so") << "not a module";
  const ToolRun run = RunTool(dir_, c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
  EXPECT_EQ(Slurp(dir_ / "out.png"), "previous");
  EXPECT_EQ(Files(), (std::vector<std::string>{"fake.so", "notes.txt", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderToolFailures,
    ::testing::Values(
        FailCase{"UnknownArgument", {"--out", "out.png", "--glow"}, 2, "unknown argument"},
        FailCase{"MissingInput", {"--in", "missing.jpg", "--out", "out.png"}, 1, "missing.jpg"},
        FailCase{"NeitherPictureNorVideo", {"--in", "notes.txt", "--out", "out.png"}, 1, "notes.txt"},
        FailCase{"UnknownParameter", {"--out", "out.png", "--set", "Glow=1"}, 1, "\"Palette\", \"Level\""},
        FailCase{"UnknownElement", {"--out", "out.png", "--set", "Palette=Plasma"}, 1, "\"Lava\""},
        FailCase{"ValueOutOfRange", {"--out", "out.png", "--set", "Mix=2"}, 1, "from 0 to 1"},
        FailCase{"UnknownOutputType", {"--out", "out.bmp"}, 1, "unknown output type"},
        FailCase{"OutputDirectoryMissing", {"--out", "nowhere/out.png"}, 1, "directory"},
        FailCase{"ModuleMissing", {"--out", "out.png", "--plugin", "absent.so"}, 1, "absent.so"},
        FailCase{"ModuleNotLoadable", {"--out", "out.png", "--plugin", "fake.so"}, 1, "cannot be loaded"},
        FailCase{"RefusedFrameToPicture", {"--out", "out.png", "--plugin", FX_REFUSING_PLUGIN}, 1, "refused frame 0"},
        FailCase{"RefusedFrameToVideo", {"--out", "clip.mp4", "--plugin", FX_REFUSING_PLUGIN}, 1, "refused frame 0"},
        FailCase{"ModuleWithoutPlugMain", {"--out", "out.png", "--plugin", FX_NOT_A_PLUGIN}, 1, "no plugMain"},
        FailCase{"DebugWithList", {"--list", "--debug"}, 2, "--debug"},
        FailCase{"DebugWithoutPersonParameter",
                 {"--out", "out.png", "--debug", "--plugin", FX_REFUSING_PLUGIN},
                 1,
                 "\"Person\""}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

}  // namespace
