/*
 * Drives a plugin instance through frames and turns the results into a picture, a video, a palette
 * sheet, a parameter table or timings. FrameLoop produces one frame per Next call: input, timing,
 * beat, Process, then the debug mask. RunFrames repeats that up to a total count and passes
 * read-backs to an optional sink. The two renders run inside WithDebugMask, so the mask is
 * completed after the output has been written. Everything shares the one instance in Job, so a
 * parameter set by one step stays set for the next.
 */
#include "render/jobs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "host/module.h"
#include "render/debug_mask.h"
#include "render/font.h"
#include "render/progress.h"
#include "render/thermal_analysis.h"
#include "render/video.h"

namespace render {

namespace {

using Clock = std::chrono::steady_clock;

// Feeds frames to the instance: the input, the beat, one process call each, in real time when `paced`. With a
// debug mask, the tool's own analysis follows the plugin on every frame.
class FrameLoop {
 public:
  // Keeps a reference to the job and a plain pointer to the mask, so both must outlive the loop.
  // Without a mask the loop drives the plugin alone.
  FrameLoop(const Job& job, bool paced, DebugMask* mask = nullptr) : job_(job), paced_(paced), mask_(mask) {
    // The cast cuts the period down to whole clock ticks, so 25 fps gives 40 ms. The rate must be
    // above zero.
    period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / job.fps));
  }

  // A picture is uploaded here once and serves all frames, since Next uploads again for videos
  // alone. A video is opened at the output size, so its frames need no scaling later.
  bool Open(std::string* error) {
    if (!job_.source.video)
      return job_.instance.SetInput(job_.source.picture) || Fail(error, "cannot upload the input");
    return reader_.Open(job_.source.path, job_.width, job_.height, error);
  }

  // Renders the next frame. False at the end of a video (with `error` empty) or on a failure.
  bool Next(std::string* error) {
    // Checked before any work on the frame, so an interrupt is noticed between frames and ends the
    // job as a failure, not as a short success.
    if (job_.stop) return Fail(error, "interrupted");
    if (job_.source.video) {
      if (!reader_.Read(frame_, error)) return false;
      if (!job_.instance.SetInput(frame_)) return Fail(error, "cannot upload input frame " + std::to_string(count_));
    }
    // The wait comes after decoding and upload, so their time is taken out of the frame's period
    // instead of being added to it.
    if (paced_) WaitForTurn();
    // Time is derived from the frame number, not from the wall clock, so a late or unpaced frame
    // still gets the same time and beat.
    const double t = count_ / job_.fps;
    const double beats = t * job_.options.bpm / 60.0;
    if (job_.plugin.info().setTime) job_.instance.SetTime(t);  // only to plugins that ask for host time
    // The phase runs from 0 to 1 over four beats. At 120 bpm and t = 1 s there have been 2 beats,
    // which gives 0.5; at t = 2 s it is back at 0.
    job_.instance.SetBeat(job_.options.bpm, static_cast<float>(std::fmod(beats / 4.0, 1.0)));
    if (job_.instance.Process() != ffgl::FF_SUCCESS) {
      return Fail(error, "the plugin refused frame " + std::to_string(count_) + " (see its log above)");
    }
    // Must follow Process, as the mask belongs to the frame just rendered. The count goes up only
    // once both have succeeded, so error texts name the frame that failed, counted from 0.
    if (mask_ && !mask_->AddFrame(job_.instance, error)) return false;
    ++count_;
    return true;
  }

  int count() const { return count_; }
  int late() const { return late_; }

 private:
  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }

  // Each frame is due one period after the one before. A frame whose time has already passed is rendered at once
  // and the schedule goes on from it, as a live host that fell behind shows its next frame as soon as it can: a
  // burst of frames to catch up would give the plugin's analysis a cadence no live host gives it.
  void WaitForTurn() {
    // The first frame sets the origin of the schedule, so time spent on opening the input does not
    // make it late. With a 40 ms period, frame 1 is due at 40 and frame 2 at 80; if frame 2
    // arrives at 100 it counts as late and frame 3 is due at 140, not 120.
    const Clock::time_point now = Clock::now();
    if (count_ == 0) {
      due_ = now;
      return;
    }
    due_ += period_;
    if (due_ < now) {
      due_ = now;
      ++late_;
      return;
    }
    std::this_thread::sleep_until(due_);
  }

  const Job& job_;
  const bool paced_;
  DebugMask* const mask_;
  Clock::duration period_;
  Clock::time_point due_;
  VideoReader reader_;
  host::Image frame_;
  int count_ = 0, late_ = 0;
};

bool ReadBack(const Job& job, host::Image& image, std::string* error) {
  if (job.instance.ReadOutput(image)) return true;
  if (error) *error = "cannot read the output framebuffer back";
  return false;
}

// Renders `frames` frames (0: to the end of the video), handing each read-back to `sink` when given.
bool RunFrames(const Job& job, FrameLoop& loop, int frames, Progress& progress,
               const std::function<bool(const host::Image&, std::string*)>& sink, std::string* error) {
  host::Image output;
  // The limit is compared with the loop's total, not with the frames of this call. A second call
  // on the same loop must therefore pass a higher number to render anything.
  while (frames == 0 || loop.count() < frames) {
    if (!loop.Next(error)) {
      // An empty error is how Next reports the end of a video, so the string has to be non-null
      // and empty on entry. A video that ends before the limit is a success as long as it gave at
      // least one frame.
      if (!error->empty()) return false;
      if (loop.count() > 0) return true;  // the video has ended
      *error = "the video has no frames";
      return false;
    }
    // The read-back is done only for a sink, so a run that needs just its last frame does not pay
    // for one per frame.
    if (sink && !(ReadBack(job, output, error) && sink(output, error))) return false;
    progress.Update(loop.count());
  }
  return true;
}

// Goes to stderr, which keeps stdout for the parameter table and the timings.
void Note(const Job& job, const std::string& text) {
  if (!job.options.quiet) std::fprintf(stderr, "qelfx-render: %s\n", text.c_str());
}

// Said once, before the frames: what unpaced frames do to the person mask.
void NoteFast(const Job& job) {
  if (job.options.fast) {
    Note(job,
         "--fast: frames are not paced, so the person mask lags a different number of frames behind the "
         "picture than live (more when rendering outruns real time, fewer when it is slower)");
  }
}

// An unpaced loop skips WaitForTurn and so has no late frames, which keeps this note silent with
// --fast.
void NoteLate(const Job& job, const FrameLoop& loop) {
  if (loop.late() == 0) return;
  Note(job, std::to_string(loop.late()) + " of " + std::to_string(loop.count()) +
                " frames came after their time and were rendered at once (slower than real time), so the person "
                "mask lags fewer frames behind than live");
}

// Runs `render` and, with --debug, the tool's own analysis beside the plugin, whose mask picture is written (or mask
// video completed) after a successful render. The analysis's GL side lives exactly as long as the job.
bool WithDebugMask(const Job& job, const std::function<bool(DebugMask*, std::string*)>& render, std::string* error) {
  if (!job.options.debug) return render(nullptr, error);
  DebugMask mask;
  std::string note;
  // The chain stops at the first failure, so the mask is finished only after a successful render.
  // Release follows in either case, because Init may have failed halfway.
  const bool ok = mask.Init(job, error) && render(&mask, error) && mask.Finish(&note, error);
  mask.Release();
  if (ok && !note.empty()) Note(job, "--debug: " + note);
  return ok;
}

// Formats 2 as "2", and for an option adds the name of the element holding exactly that value, as
// in "2 (Lava)". A value that matches no element is shown as the bare number.
std::string ShownValue(const host::ParamInfo& p, float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  std::string shown = text;
  if (p.type == ffgl::FF_TYPE_OPTION) {
    for (const host::ParamElement& e : p.elements) {
      if (e.value == value) shown += " (" + e.name + ")";
    }
  }
  return shown;
}

// Sorts its own copy, so the caller's order is kept. An even count averages the middle two: 1, 2,
// 3, 4 gives 2.5. The list must not be empty, since the even branch would then index before its
// start.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

bool ListParams(const Job& job, std::string* /*error*/) {
  const host::PluginInfo& info = job.plugin.info();
  std::printf("%s \"%s\", FFGL %u.%u, version %u.%u, %s\n", info.id.c_str(), info.name.c_str(), info.apiMajor,
              info.apiMinor, info.versionMajor, info.versionMinor, info.type == ffgl::FF_EFFECT ? "effect" : "plugin");
  // The header is an ordinary row, so the width pass below also makes room for the column titles.
  std::vector<std::vector<std::string>> rows = {{"#", "name", "type", "group", "default", "value", "shown", "options"}};
  for (const host::ParamInfo& p : job.plugin.params()) {
    std::string options;
    for (size_t e = 0; e < p.elements.size(); ++e) options += (e ? " | " : "") + p.elements[e].name;
    char def[32];
    std::snprintf(def, sizeof def, "%g", p.defaultValue);
    rows.push_back({std::to_string(p.index), p.name, host::TypeName(p.type), p.group, def,
                    ShownValue(p, job.instance.GetParam(p.index)), job.instance.Display(p.index), options});
  }
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 2, ' ');
    }
    // Removes the padding left when the last cells are empty. For a line of blanks alone, npos + 1
    // wraps to 0 and the whole line is cleared.
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
  }
  const std::string modes = ThermalAnalysis::PersonModes(job.plugin);
  if (!modes.empty()) std::printf("\n%s", modes.c_str());
  return true;
}

namespace {

bool RenderLook(const Job& job, DebugMask* mask, std::string* error) {
  const std::string& out = job.options.out;
  const bool video = IsVideoPath(out);
  VideoWriter writer;
  if (video && !writer.Open(out, job.width, job.height, job.fps, error)) return false;
  FrameLoop loop(job, !job.options.fast, mask);
  if (!loop.Open(error)) return false;
  Progress progress("rendering", job.frames ? job.frames : 0, !job.options.quiet);
  std::function<bool(const host::Image&, std::string*)> sink;
  // The sink holds the writer by reference; that is sound because RunFrames is done with it before
  // this function returns.
  if (video) sink = [&](const host::Image& frame, std::string* why) { return writer.Write(frame, why); };
  if (!RunFrames(job, loop, job.frames, progress, sink, error)) return false;
  progress.Finish();
  NoteLate(job, loop);
  if (video) return writer.Finish(error);
  host::Image last;
  // A picture needs only the final frame, which is still in the instance's output once the loop
  // has stopped.
  return ReadBack(job, last, error) && host::WritePng(out, last, error);
}

bool RenderPaletteSheet(const Job& job, DebugMask* mask, std::string* error) {
  const int index = host::FindParam(job.plugin.params(), "Palette");
  // The type is checked too, because the code below takes one tile per element and would have
  // nothing to go by with a plain number.
  if (index < 0 || job.plugin.params()[index].type != ffgl::FF_TYPE_OPTION) {
    if (error) *error = "the plugin has no option parameter \"Palette\"";
    return false;
  }
  const host::ParamInfo& palette = job.plugin.params()[index];
  const int tiles = static_cast<int>(palette.elements.size());
  // The label grows with the tile: a width of 1920 gives 17 and so a strip of 7 * 17 + 2 * 51 =
  // 221 pixels. The floor of 2 applies below a width of 330.
  const int scale = std::max(2, job.width / 110);
  const int pad = 3 * scale, gap = 4;
  const int strip = TextHeight(scale) + 2 * pad;
  host::Image sheet;
  // Gaps lie between tiles only, so three tiles of 1920 take 3 * 1920 + 2 * 4 = 5768 pixels.
  sheet.width = tiles * job.width + (tiles - 1) * gap;
  sheet.height = job.height + strip;
  sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 0);
  for (size_t i = 3; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = 255;  // opaque black behind everything
  // One loop serves all palettes, so the time, the beat and a video's playback run on from tile to
  // tile instead of restarting.
  FrameLoop loop(job, !job.options.fast, mask);
  if (!loop.Open(error)) return false;
  const int framesEach = job.frames ? job.frames : 30;
  Progress progress("rendering palettes", framesEach * tiles, !job.options.quiet);
  host::Image tile;
  for (int k = 0; k < tiles; ++k) {
    if (job.instance.SetParam(palette.index, palette.elements[k].value) != ffgl::FF_SUCCESS) {
      if (error) *error = "the plugin refused palette " + palette.elements[k].name;
      return false;
    }
    // The limit is cumulative to match the loop's running count: with 30 frames each, the tiles
    // end at 30, 60, 90 and so on. The frames before the read-back let the plugin run for a while
    // with the new palette.
    if (!RunFrames(job, loop, framesEach * (k + 1), progress, nullptr, error) || !ReadBack(job, tile, error)) {
      return false;
    }
    const int left = k * (job.width + gap);
    for (int y = 0; y < job.height; ++y) {
      // Copies row by row, since a sheet row is longer than a tile row. The third 1920-wide tile
      // starts at x = 2 * 1924 = 3848.
      std::copy_n(&tile.rgba[static_cast<size_t>(y) * job.width * 4], static_cast<size_t>(job.width) * 4,
                  &sheet.rgba[(static_cast<size_t>(y) * sheet.width + left) * 4]);
    }
    const std::string& label = palette.elements[k].name;
    PaintText(sheet, left + (job.width - TextWidth(label, scale)) / 2, job.height + pad, label, scale, 235, 235, 235);
  }
  progress.Finish();
  NoteLate(job, loop);
  return host::WritePng(job.options.out, sheet, error);
}

}  // namespace

bool RenderToFile(const Job& job, std::string* error) {
  NoteFast(job);
  return WithDebugMask(
      job, [&](DebugMask* mask, std::string* why) { return RenderLook(job, mask, why); }, error);
}

bool RenderPalettes(const Job& job, std::string* error) {
  NoteFast(job);
  return WithDebugMask(
      job, [&](DebugMask* mask, std::string* why) { return RenderPaletteSheet(job, mask, why); }, error);
}

bool Bench(const Job& job, std::string* error) {
  // Unpaced and without a mask, so neither sleeping nor the extra analysis ends up in the timings.
  FrameLoop loop(job, false);
  if (!loop.Open(error)) return false;
  const int n = job.options.bench;
  std::vector<double> plugin, copy;
  // A few frames first, so that shader compilation and first allocations are not timed.
  for (int i = 0; i < 5; ++i) {
    if (!loop.Next(error)) return false;
  }
  // Drains the warm-up's queued GPU work, which would otherwise be charged to the first timed
  // frame.
  glFinish();
  Progress progress("timing", 2 * n, !job.options.quiet);
  for (int i = 0; i < n; ++i) {
    const Clock::time_point t0 = Clock::now();
    if (!loop.Next(error)) return false;
    // GL calls may return before the GPU is done, so the clock is read only after the queue is
    // empty.
    glFinish();
    plugin.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    progress.Update(i + 1);
  }
  host::CopyPass pass;
  if (!host::CreateCopyPass(pass)) {
    if (error) *error = "cannot build the copy pass";
    return false;
  }
  // The first five copies are warm-up as well. Recording starts at i = 5, where the progress is n
  // + 1, and the last pass at i = n + 4 brings it to 2n.
  for (int i = 0; i < n + 5; ++i) {
    const Clock::time_point t0 = Clock::now();
    host::DrawCopy(pass, job.instance.input(), job.instance.output());
    glFinish();
    if (i >= 5) copy.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    progress.Update(n + std::max(0, i - 4));
  }
  host::ReleaseCopyPass(pass);
  progress.Finish();
  const double p = Median(plugin), c = Median(copy);
  std::printf("%d x %d, %d frames each, glFinish after every frame (median):\n", job.width, job.height, n);
  // The ratio is printed as 0 when the copy's median is 0, to avoid dividing by it.
  std::printf("  plugin frame  %8.2f ms\n  plain copy    %8.2f ms\n  ratio         %8.1f x\n", p, c, c > 0 ? p / c : 0);
  return true;
}

}  // namespace render
