// fx_stage_eval: how well Body Heat finds people in stage-like shots. Each shot of the stage set (stage_shots.h) is a
// still picture played in real time to a fresh instance of the real module through the headless host, with the
// render tool's own run of the plugin's person analysis beside it (render/thermal_analysis.h, what qelfx-render
// --debug draws), until the person mask has settled. The final mask, thresholded at 0.5, is compared with the pasted
// people (their alpha at 0.5 or more): IoU for shots with people, the share of the frame marked for pictures
// without. Prints a table; writes every shot, its mask and a comparison picture to the output folder. Figures, not a
// test: it fails (exit 1) only when it cannot run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/stage/stage_shots.h"
#include "host/gl_context.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/loaded_plugin.h"
#include "render/thermal_analysis.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string plugin = FX_MODULE_PATH;
  std::string set = FX_STAGE_DIR;
  std::string out = FX_STAGE_OUT;
  std::string only;  // shots whose name holds this text; empty: all
  int frames = 45;   // at least, per shot
  int maxFrames = 150;
  double fps = 30;
  bool fullModule = false;  // the module at its defaults: its look and its own analysis run too
};

// The heights the people are pasted at, fractions of the frame height.
const std::vector<float> kHeights = {0.80f, 0.60f, 0.40f, 0.30f, 0.20f, 0.15f, 0.10f};
// From kFirstCheck frames on, the mask is read every kCheckEvery frames; it has settled when two reads in a row agree
// on this share of their union (IoU of the thresholded masks), at the least number of frames or later.
constexpr int kFirstCheck = 30;
constexpr int kCheckEvery = 15;
constexpr double kSettledIou = 0.99;

const char kUsage[] =
    "usage: fx_stage_eval [--plugin MODULE] [--set DIR] [--out DIR] [--frames N] [--max-frames N] [--fps F]\n"
    "                     [--only TEXT] [--full-module]\n"
    "Plays every shot of the stage set to the module in real time and measures its person mask against the pasted\n"
    "people. Defaults: the module of this build, media/stage, stage-out in this build, 45 frames at least and 150\n"
    "at most a shot at 30 fps; --only runs the shots whose name holds TEXT. The mask is the tool's own run of the\n"
    "plugin's analysis, as qelfx-render --debug draws it. The module draws a plain copy (\"Mix\" 0, \"Body Heat\" 0,\n"
    "so that its look and its own run of the analysis do not share the cores with the one measured) unless\n"
    "--full-module: then it runs at its defaults, as beside qelfx-render --debug.\n";

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return false;
    if (arg == "--full-module") {
      o.fullModule = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--plugin") {
      o.plugin = value;
    } else if (arg == "--set") {
      o.set = value;
    } else if (arg == "--out") {
      o.out = value;
    } else if (arg == "--only") {
      o.only = value;
    } else if (arg == "--frames") {
      o.frames = std::atoi(value.c_str());
    } else if (arg == "--max-frames") {
      o.maxFrames = std::atoi(value.c_str());
    } else if (arg == "--fps") {
      o.fps = std::atof(value.c_str());
    } else {
      return false;
    }
  }
  o.maxFrames = std::max(o.maxFrames, o.frames);
  return o.frames > 0 && o.fps > 0;
}

struct Mask {
  int width = 0, height = 0;
  std::vector<uint8_t> grey;  // top row first
};

// What one shot gave.
struct Outcome {
  Mask mask;
  int frames = 0;
  bool settled = false;
  bool hasPerson = false;  // the analysis's eased record, at the last frame
};

// IoU of two masks of one size thresholded at 0.5; 1 when both are empty.
double MaskIou(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    both += a[i] >= 128 && b[i] >= 128;
    either += a[i] >= 128 || b[i] >= 128;
  }
  return either ? static_cast<double>(both) / static_cast<double>(either) : 1.0;
}

// The mask at the frame's size: as it is when the sizes agree (up to 1280 on the longer side), else nearest.
std::vector<uint8_t> MaskAtFrame(const Mask& mask, int width, int height) {
  if (mask.width == width && mask.height == height) return mask.grey;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int my = std::min(mask.height - 1, y * mask.height / height);
    for (int x = 0; x < width; ++x) {
      const int mx = std::min(mask.width - 1, x * mask.width / width);
      out[static_cast<size_t>(y) * width + x] = mask.grey[static_cast<size_t>(my) * mask.width + mx];
    }
  }
  return out;
}

// Plays `frame` to a new instance, one frame per period, with the tool's analysis following each frame, until the
// mask has settled or maxFrames.
bool RunShot(const host::LoadedPlugin& plugin, const host::Image& frame, const Options& o, Outcome& outcome,
             std::string* error) {
  host::Instance instance;
  render::ThermalAnalysis analysis;
  bool ok = instance.Create(plugin.module(), frame.width, frame.height, error) && analysis.Init(plugin, false, error);
  for (const char* name : {"Mix", "Body Heat"}) {
    const int param = host::FindParam(plugin.params(), name);
    if (ok && !o.fullModule && param >= 0 && instance.SetParam(plugin.params()[param].index, 0) != ffgl::FF_SUCCESS) {
      *error = std::string("the plugin refused \"") + name + "\" 0";
      ok = false;
    }
  }
  if (ok && !instance.SetInput(frame)) {
    *error = "cannot upload the shot";
    ok = false;
  }
  const Clock::duration period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.fps));
  Clock::time_point due = Clock::now();
  std::vector<uint8_t> previous;
  outcome = Outcome{};
  for (int n = 0; ok && n < o.maxFrames; ++n) {
    if (n > 0) {
      due += period;
      if (due < Clock::now()) due = Clock::now();  // late: at once, the schedule goes on from here
      std::this_thread::sleep_until(due);
    }
    const double t = n / o.fps;
    if (plugin.info().setTime) instance.SetTime(t);
    instance.SetBeat(120, static_cast<float>(std::fmod(t * 2.0 / 4.0, 1.0)));
    if (instance.Process() != ffgl::FF_SUCCESS) {
      *error = "the plugin refused frame " + std::to_string(n);
      ok = false;
      break;
    }
    analysis.Analyse(instance);
    outcome.frames = n + 1;
    if (outcome.frames < kFirstCheck || (outcome.frames - kFirstCheck) % kCheckEvery != 0) continue;
    analysis.ReadMask(outcome.mask.grey, &outcome.mask.width, &outcome.mask.height);
    if (outcome.frames >= o.frames && analysis.HasResult() && !previous.empty() &&
        MaskIou(previous, outcome.mask.grey) >= kSettledIou) {
      outcome.settled = true;
      break;
    }
    previous = outcome.mask.grey;
  }
  if (ok) {
    analysis.ReadMask(outcome.mask.grey, &outcome.mask.width, &outcome.mask.height);
    outcome.hasPerson = analysis.HasResult() && analysis.Shown().hasPerson;
    if (outcome.mask.grey.empty()) {
      *error = "no mask after " + std::to_string(outcome.frames) + " frames";
      ok = false;
    }
  }
  analysis.Release();
  instance.Destroy();
  return ok;
}

constexpr uint8_t kMissed[3] = {40, 90, 255};
constexpr uint8_t kFalse[3] = {255, 50, 50};

// The shot dimmed, with the mask's misses in blue and its false marks in red; hits in the shot's own colours.
host::Image ComparePicture(const host::Image& frame, const std::vector<uint8_t>& truth,
                           const std::vector<uint8_t>& mask) {
  host::Image out = frame;
  for (size_t i = 0; i < truth.size(); ++i) {
    uint8_t* p = &out.rgba[i * 4];
    const bool person = truth[i] >= 128, marked = mask[i] >= 128;
    if (person && !marked) {
      std::copy_n(kMissed, 3, p);
    } else if (!person && marked) {
      std::copy_n(kFalse, 3, p);
    } else if (!person) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] / 4 + 40);
    }
  }
  return out;
}

host::Image GreyPicture(const std::vector<uint8_t>& grey, int width, int height) {
  host::Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(grey.size() * 4);
  for (size_t i = 0; i < grey.size(); ++i) {
    out.rgba[i * 4] = out.rgba[i * 4 + 1] = out.rgba[i * 4 + 2] = grey[i];
    out.rgba[i * 4 + 3] = 255;
  }
  return out;
}

// One row of results.tsv and of the tables.
struct Row {
  const stage::Shot* shot;
  double score;  // IoU with people; the share of the frame marked without
  int frames;
  bool settled, hasPerson;
};

double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// A table cell: the mean (or the lowest) of the values, "-" for none.
std::string Cell(const std::vector<double>& v, bool lowest = false) {
  if (v.empty()) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", lowest ? *std::min_element(v.begin(), v.end()) : Mean(v));
  return text;
}

void PrintTables(const std::vector<Row>& rows, const Options& o) {
  // IoU by height: per person alone, then 1, 2 and 4 side by side.
  std::map<int, std::map<std::string, std::vector<double>>> byHeight;  // percent -> column -> IoUs
  std::vector<double> freeShares;
  std::string worstFree;
  double worstShare = -1;
  int freeWithPerson = 0, unsettled = 0, frames = 0;
  for (const Row& r : rows) {
    frames += r.frames;
    unsettled += !r.settled;
    if (r.shot->people.empty()) {
      freeShares.push_back(r.score);
      freeWithPerson += r.hasPerson;
      if (r.score > worstShare) worstShare = r.score, worstFree = r.shot->picture;
      continue;
    }
    const int percent = static_cast<int>(std::lround(r.shot->height * 100));
    const size_t count = r.shot->people.size();
    byHeight[percent][std::to_string(count)].push_back(r.score);
    if (count == 1) byHeight[percent][stage::People()[r.shot->people[0].person].name].push_back(r.score);
  }
  std::printf("\nBody Heat on the stage set: %zu shots, %d frames at %g fps (%d shots unsettled at %d frames)\n",
              rows.size(), frames, o.fps, unsettled, o.maxFrames);
  if (!byHeight.empty()) {
    std::printf("IoU of the person mask (>= 0.5) with the pasted people (alpha >= 0.5), by their height:\n\n");
    std::printf("| height | 1 performer, mean | worst | 2 side by side, mean | worst | 4 side by side |");
    for (const stage::StagePerson& p : stage::People()) std::printf(" %s |", p.name);
    std::printf("\n|---|---|---|---|---|---|");
    for (size_t k = 0; k < stage::People().size(); ++k) std::printf("---|");
    std::printf("\n");
    for (auto it = byHeight.rbegin(); it != byHeight.rend(); ++it) {
      auto& columns = it->second;
      std::printf("| %d %% | %s | %s | %s | %s | %s |", it->first, Cell(columns["1"]).c_str(),
                  Cell(columns["1"], true).c_str(), Cell(columns["2"]).c_str(), Cell(columns["2"], true).c_str(),
                  Cell(columns["4"]).c_str());
      for (const stage::StagePerson& p : stage::People()) std::printf(" %s |", Cell(columns[p.name]).c_str());
      std::printf("\n");
    }
  }
  if (!freeShares.empty()) {
    std::printf(
        "\nPictures without people: %zu; share of the frame marked (mask >= 0.5): mean %.4f, worst %.4f (%s);"
        " a person found (hasPerson) in %d of %zu\n",
        freeShares.size(), Mean(freeShares), worstShare, worstFree.c_str(), freeWithPerson, freeShares.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  stage::StageSet set;
  if (!stage::LoadStageSet(o.set, set, &error)) {
    std::fprintf(stderr, "fx_stage_eval: %s\n", error.c_str());
    return 1;
  }
  std::error_code fsError;
  std::filesystem::create_directories(o.out, fsError);
  if (fsError) {
    std::fprintf(stderr, "fx_stage_eval: cannot make %s: %s\n", o.out.c_str(), fsError.message().c_str());
    return 1;
  }
  std::vector<stage::Shot> shots = stage::EvaluationShots(kHeights);
  shots.erase(std::remove_if(shots.begin(), shots.end(),
                             [&](const stage::Shot& s) { return s.name.find(o.only) == std::string::npos; }),
              shots.end());
  if (shots.empty()) {
    std::fprintf(stderr, "fx_stage_eval: no shot's name holds \"%s\"\n", o.only.c_str());
    return 1;
  }

  host::LoadedPlugin plugin;
  if (!plugin.Open(o.plugin, &error)) {
    std::fprintf(stderr, "fx_stage_eval: %s\n", error.c_str());
    return 1;
  }
  host::GlContext context;
  if (!context.Create(4, 1)) {
    std::fprintf(stderr, "fx_stage_eval: no OpenGL 4.1 core context: %s\n", context.error().c_str());
    plugin.Close();
    return 1;
  }
  const std::string tsvPath = o.out + "/results.tsv";
  FILE* tsv = std::fopen(tsvPath.c_str(), "w");
  if (tsv) std::fprintf(tsv, "shot\tpicture\tpeople\theight\tframes\tsettled\tiou_or_share\thas_person\n");
  std::vector<Row> rows;
  int status = 0;
  for (const stage::Shot& shot : shots) {
    host::Image frame;
    std::vector<uint8_t> truth;
    Outcome outcome;
    if (!stage::Compose(set, shot, frame, truth, &error) || !RunShot(plugin, frame, o, outcome, &error)) {
      std::fprintf(stderr, "fx_stage_eval: %s: %s\n", shot.name.c_str(), error.c_str());
      status = 1;
      break;
    }
    const std::vector<uint8_t> mask = MaskAtFrame(outcome.mask, frame.width, frame.height);
    double score = 0;
    if (shot.people.empty()) {
      for (uint8_t v : mask) score += v >= 128;
      score /= static_cast<double>(mask.size());
    } else {
      score = MaskIou(truth, mask);
    }
    rows.push_back({&shot, score, outcome.frames, outcome.settled, outcome.hasPerson});
    std::fprintf(stderr, "%-40s %s %.3f  %3d frames%s%s\n", shot.name.c_str(),
                 shot.people.empty() ? "marked" : "IoU   ", score, outcome.frames,
                 outcome.settled ? "" : " (unsettled)", outcome.hasPerson ? ", person" : "");
    if (tsv) {
      std::fprintf(tsv, "%s\t%s\t%zu\t%.2f\t%d\t%d\t%.4f\t%d\n", shot.name.c_str(), shot.picture.c_str(),
                   shot.people.size(), static_cast<double>(shot.height), outcome.frames, outcome.settled ? 1 : 0, score,
                   outcome.hasPerson ? 1 : 0);
    }
    const std::string base = o.out + "/" + shot.name;
    if (!host::WritePng(base + ".png", frame, &error) ||
        !host::WritePng(base + ".mask.png", GreyPicture(outcome.mask.grey, outcome.mask.width, outcome.mask.height),
                        &error) ||
        !host::WritePng(base + ".compare.png", ComparePicture(frame, truth, mask), &error)) {
      std::fprintf(stderr, "fx_stage_eval: %s\n", error.c_str());
      status = 1;
      break;
    }
  }
  if (tsv) std::fclose(tsv);
  plugin.Close();
  context.Destroy();
  if (status == 0) {
    PrintTables(rows, o);
    std::printf("\nShots, masks and comparisons (misses blue, false marks red) in %s; figures per shot in %s\n",
                o.out.c_str(), tsvPath.c_str());
  }
  return status;
}
