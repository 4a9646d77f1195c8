/*
 * Runs a person analysis on the textures of a plugin instance and gives out the mask and record it
 * arrives at. Init looks up two parameters and prepares the shared fx::Subject; Analyse then feeds
 * it one frame at a time and remembers the mode and output size, on which ReadMask and Analysing
 * rely. Init, Analyse and Release each follow their GL work with fx::ResetState, because the host
 * draws in the same context.
 */
#include "render/thermal_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effect/effect.h"
#include "ffgl/ffgl_log.h"
#include "log/fx_log.h"
#include "plugin/clock.h"
#include "render/platform.h"
#include "subject/subject.h"

namespace render {

namespace {

void EchoAnalysisLog(const char* line) {
  // Clears a progress bar that may be on the line first.
  std::fprintf(stderr, "%sqelfx-render: analysis: %s\n", ErrorIsTerminal() ? "\r\033[K" : "", line);
}

}  // namespace

ThermalAnalysis::ThermalAnalysis() : subject_(std::make_unique<fx::Subject>()) {}

ThermalAnalysis::~ThermalAnalysis() = default;

bool ThermalAnalysis::Init(const host::LoadedPlugin& plugin, bool echoLog, std::string* error) {
  const int person = host::FindParam(plugin.params(), "Person");
  const int soft = host::FindParam(plugin.params(), "Edge Soft");
  if (person < 0 || soft < 0) {
    if (error) *error = "--debug needs the plugin's \"Person\" and \"Edge Soft\" parameters, which it lacks";
    return false;
  }
  // FindParam gives a position in params(); what GetParam is called with later is the index stored
  // in that entry, so that is kept.
  person_ = plugin.params()[person].index;
  soft_ = plugin.params()[soft].index;
  // The effect built into this tool is the one the module is made from, so its descriptor says what the plugin asks.
  face_ = (fx::kEffect.flags & fx::kUsesFaces) != 0;
  lastTime_ = -1;
  if (echoLog) FFGLLog::SetCallback(EchoAnalysisLog);
  fx::LogFlush();  // this thread is the analysis's render thread
  const bool ready = subject_->InitGL();
  // Runs whether or not InitGL succeeded, so a failed setup is followed by the reset too.
  fx::ResetState();
  if (!ready && error) *error = "cannot set up the tool's person analysis for --debug";
  return ready;
}

void ThermalAnalysis::Analyse(const host::Instance& instance) {
  fx::LogFlush();
  const host::InputTexture& in = instance.input();
  const host::OutputTarget& out = instance.output();
  const double now = fxp::Seconds();
  const double dt = fxp::FrameDelta(lastTime_, now);
  lastTime_ = now;
  // Rounded, because a cast alone would turn 1.9999 into 1 and select another mode.
  mode_ = static_cast<int>(std::lround(instance.GetParam(person_)));
  fx::Subject::Input frame;
  frame.inputTex = in.id;
  // The picture may fill only part of its texture: 1920 pixels used of 2048 allocated give a maxU
  // of 0.9375.
  frame.maxU = static_cast<float>(in.width) / static_cast<float>(in.hardwareWidth);
  frame.maxV = static_cast<float>(in.height) / static_cast<float>(in.hardwareHeight);
  frame.width = out.width;
  frame.height = out.height;
  frame.mode = mode_;
  frame.soft = instance.GetParam(soft_);
  frame.face = face_;
  frame.time = now;
  frame.dt = dt;
  frame.fbo = out.fbo;
  subject_->Update(frame);
  fx::ResetState();
  // Set after ResetState, so that the caller finds the output bound whatever Update and the reset
  // left behind.
  glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
  glViewport(0, 0, out.width, out.height);
  // ReadMask takes a width of 0 as no frame analysed yet, and sizes the white mask from these two.
  width_ = out.width;
  height_ = out.height;
}

void ThermalAnalysis::ReadMask(std::vector<uint8_t>& grey, int* width, int* height) const {
  const fx::Target& mask = subject_->MaskTarget();
  if (width_ == 0) {
    grey.clear();
    *width = *height = 0;
    return;
  }
  if (mask.fbo == 0) {
    // No mask target ("Whole Frame"): the effect is handed the white mask, the whole frame is the person.
    MaskSize(width_, height_, width, height);
    grey.assign(static_cast<size_t>(*width) * *height, 255);
    return;
  }
  *width = mask.tex.width;
  *height = mask.tex.height;
  std::vector<uint8_t> rows(static_cast<size_t>(*width) * *height);
  // The read binding is saved and put back below, so that reading the mask does not undo the one
  // Analyse left.
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, mask.fbo);
  // Rows are wanted without padding: at GL's default alignment of 4, a row of 322 pixels would
  // take 324 bytes and the read would overrun the buffer. The default is set again afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, *width, *height, GL_RED, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  grey.resize(rows.size());
  const size_t stride = static_cast<size_t>(*width);
  for (int y = 0; y < *height; ++y) {  // GL rows bottom up
    // In a mask of 180 rows, the first row of the result is copied from row 179.
    std::copy_n(&rows[static_cast<size_t>(*height - 1 - y) * stride], stride, &grey[static_cast<size_t>(y) * stride]);
  }
}

bool ThermalAnalysis::Analysing() const {
  // Tests the mode stored by Analyse, not the parameter's present value; any mode but these two
  // counts as analysing.
  return mode_ != fx::SubjectMode::kInputAlpha && mode_ != fx::SubjectMode::kWholeFrame;
}

bool ThermalAnalysis::HasResult() const { return subject_->HasResult(); }

std::string ThermalAnalysis::PersonModes(const host::LoadedPlugin& plugin) {
  if (host::FindParam(plugin.params(), "Person") < 0) return "";
  return "\"Person\", where Body Heat finds people:\n"
         "  Auto         as AI Person, unless the input is a cut-out (its alpha transparent in places): then as Input "
         "Alpha\n"
         "  AI Person    a person finder looks at the whole frame every 3 s, and at once after a cut or when it "
         "loses\n"
         "               someone; up to 4 people are followed, each segmented in a zoomed crop of its own, so that "
         "far\n"
         "               performers are found; where it finds nobody, nobody is heated\n"
         "  Input Alpha  the input's alpha is the person\n"
         "  Whole Frame  the whole frame is the person\n";
}

PersonRecord ThermalAnalysis::Shown() const {
  const fx::Subject::Info& shown = subject_->Shown();
  PersonRecord record;
  record.hasPerson = shown.hasPerson;
  std::copy_n(shown.box, 4, record.box);
  std::copy_n(shown.head, 3, record.head);
  record.hasFace = shown.hasFace;
  std::copy_n(shown.face, 4, record.face);
  const fx::AnalysisWorker::Followed people = subject_->Worker().People();
  for (int i = 0; i < people.count; ++i) {
    const float* c = people.crop[i];
    // A crop comes as a corner and a size: x 0.25 with width 0.5 becomes 0.25 to 0.75, the same
    // form as the found boxes.
    record.crops.push_back({c[0], c[1], c[0] + c[2], c[1] + c[3]});
  }
  fx::FinderResult finds;
  // finds is read only when the call returns true; otherwise the record's found list stays empty.
  if (subject_->Worker().Finder().TakeNewer(0, finds)) {
    for (int i = 0; i < finds.count; ++i) {
      const float* b = finds.people[i].box;
      record.found.push_back({b[0], b[1], b[2], b[3]});
    }
  }
  return record;
}

void ThermalAnalysis::Release() {
  subject_->DeInitGL();
  fx::ResetState();
  // Cleared last, so that with echoing on, lines logged during DeInitGL still reach standard
  // error.
  FFGLLog::SetCallback(nullptr);
}

void ThermalAnalysis::MaskSize(int width, int height, int* maskWidth, int* maskHeight) {
  int32_t w = 0, h = 0;
  fx::MaskSize(width, height, &w, &h);
  *maskWidth = w;
  *maskHeight = h;
}

}  // namespace render
