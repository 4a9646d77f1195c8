/*
 * Keeps one line of a terminal rewritten with a frame count and rate. Update stores the count and
 * decides whether a redraw is due, Draw writes the line, and Print clears it for a line of text
 * and draws it again. shown_ tells whether the line is on screen; Finish erases it and disables
 * further updates.
 */
#include "render/progress.h"

#include <algorithm>
#include <cstdio>

#include "render/platform.h"

namespace render {

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Progress::Progress(const std::string& what, int total, bool enabled)
    : what_(what), total_(total), enabled_(enabled && ErrorIsTerminal()), start_(Clock::now()) {}

Progress::~Progress() { Finish(); }

void Progress::Update(int done) {
  done_ = done;
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (Seconds(now - start_) < 0.5) return;
  // At most ten redraws a second, but the final count gets through, so the bar can end full.
  if (shown_ && Seconds(now - lastDraw_) < 0.1 && done_ != total_) return;
  lastDraw_ = now;
  Draw();
}

void Progress::Draw() {
  constexpr int kWidth = 30;
  const double elapsed = Seconds(Clock::now() - start_);
  const double fps = elapsed > 0 ? done_ / elapsed : 0.0;
  if (total_ <= 0) {  // length unknown (a video to its end): no bar, just the count
    std::fprintf(stderr, "\r%s: %d frames, %.1f fps\033[K", what_.c_str(), done_, fps);
  } else {
    // 150 of 300 frames give 150 * 30 / 300 = 15 marks; min keeps a count past the total inside
    // the bar.
    const int filled = std::min(done_, total_) * kWidth / total_;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %d/%d frames, %.1f fps\033[K", what_.c_str(), bar.c_str(), done_, total_, fps);
  }
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Print(const std::string& line) {
  if (shown_) std::fprintf(stderr, "\r\033[K");
  std::fprintf(stderr, "%s\n", line.c_str());
  if (shown_) Draw();
}

void Progress::Finish() {
  if (shown_) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
  enabled_ = false;
}

}  // namespace render
