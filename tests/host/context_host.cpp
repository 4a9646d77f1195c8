// A host with a GL context of the version it is asked for, for the tests of the module in contexts of several
// OpenGL versions (context_version_e2e_test.cpp). Mesa makes an older context than its newest only when its
// environment says so before the first context exists, so each context lives in a process of its own: this one.
//   context_host MODULE MAJOR MINOR INPUT.png OUTPUT.png
// Makes the context (below 3.2, a compatibility one), opens the module and instantiates it at the input's size; when
// the module accepts, it sets "Noise" to 0 and "Person" to "Whole Frame" (a still look with no analysis) and writes
// one frame to OUTPUT.png. It prints what happened, one fact a line:
//   context RENDERER / VERSION
//   instantiate accepted | instantiate refused
//   gl-error 0xNNNN     the GL error pending after the instantiate call (0x0000: none)
//   state CHANGE        a piece of GL state that the instantiate call left otherwise than it found it
//   frame drawn | frame refused
//   log LINE            each line the module logged
// Exit status 0 when it got that far, 1 when the host itself failed (context, module, picture), 2 for a bad command
// line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gl_context.h"
#include "host/gl_state.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/loaded_plugin.h"

namespace {

using namespace ffgl;

int Fail(const std::string& what) {
  std::printf("host failed: %s\n", what.c_str());
  return 1;
}

// The first pending GL error, and the rest read away.
GLenum TakeGlError() {
  const GLenum first = glGetError();
  int more = 16;
  while (first != GL_NO_ERROR && more-- > 0 && glGetError() != GL_NO_ERROR) continue;
  return first;
}

// Around the instantiate call: the GL state the host had before it, and what the call left.
class InstantiateWatch : public host::CallObserver {
 public:
  void Before(uint32_t code, FFMixed, FFInstanceID) override {
    if (code != FF_INSTANTIATE_GL) return;
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    hostFbo_ = static_cast<GLuint>(fbo);
    before_ = host::BaselineDeviations(hostFbo_);
    TakeGlError();  // what the host's own queries raised in an old context is not the module's
  }
  void After(uint32_t code, FFMixed, FFInstanceID, FFMixed) override {
    if (code != FF_INSTANTIATE_GL) return;
    std::printf("gl-error 0x%04x\n", TakeGlError());
    for (const std::string& line : host::BaselineDeviations(hostFbo_)) {
      bool found = false;
      for (const std::string& had : before_) found = found || had == line;
      if (!found) std::printf("state %s\n", line.c_str());
    }
    TakeGlError();
  }

 private:
  GLuint hostFbo_ = 0;
  std::vector<std::string> before_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: context_host MODULE MAJOR MINOR INPUT.png OUTPUT.png\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // every fact up to a crash reaches the file
  host::Image input;
  std::string error;
  if (!host::ReadImage(argv[4], input, &error)) return Fail(error);
  host::GlContext context;
  if (!context.Create(std::atoi(argv[2]), std::atoi(argv[3]))) return Fail("no context: " + context.error());
  std::printf("context %s\n", context.Describe().c_str());
  host::LoadedPlugin plugin;
  if (!plugin.Open(argv[1], &error)) return Fail(error);

  InstantiateWatch watch;
  host::SetCallObserver(&watch);
  host::Instance instance;
  const bool accepted = instance.Create(plugin.module(), input.width, input.height, &error);
  host::SetCallObserver(nullptr);
  std::printf("instantiate %s\n", accepted ? "accepted" : "refused");
  if (accepted) {
    const int noise = host::FindParam(plugin.params(), "Noise");
    const int person = host::FindParam(plugin.params(), "Person");
    if (noise < 0 || person < 0) return Fail("no \"Noise\" or \"Person\" parameter");
    instance.SetParam(static_cast<uint32_t>(noise), 0);
    instance.SetParam(static_cast<uint32_t>(person), 3);  // "Whole Frame"
    host::Image output;
    const bool drawn = instance.SetInput(input) && instance.Process() == FF_SUCCESS && instance.ReadOutput(output);
    std::printf("frame %s\n", drawn ? "drawn" : "refused");
    if (drawn && !host::WritePng(argv[5], output, &error)) return Fail(error);
  }
  for (const std::string& line : host::LogLines()) std::printf("log %s\n", line.c_str());
  instance.Destroy();
  plugin.Close();
  context.Destroy();
  return 0;
}
