// The GL hygiene group: a host shares its context with every plugin, so after every call the context must be as
// the host left it: the baseline bindings and switches, the host's framebuffer and viewport, no GL error pending.
// Every kind of call a host makes is made here with the state checks armed; each deviation names the call.
#include "host/validate/validate.h"

namespace validate {

namespace {

using namespace ffgl;

void Frames(Session& s, host::Instance& instance, int count, bool randomParams) {
  for (int f = 0; f < count; ++f) {
    s.Step("frame " + std::to_string(f + 1) + " of " + std::to_string(count));
    if (randomParams) s.RandomParams(instance);
    instance.SetTime(0.02 * f);
    instance.SetBeat(120.0f, static_cast<float>(f % 4) / 4.0f);
    s.Frame(instance);
  }
}

}  // namespace

void RunGlHygiene(Session& s) {
  if (!s.Gl() || !s.Open()) return;
  const Level& level = s.level();
  const int frames = level.framesPerCycle * 2;
  s.ArmStateChecks();

  host::Instance a;
  s.Begin("state after instantiate");
  s.Step("instantiate at 320 x 180");
  const bool made = s.Create(a, 320, 180);
  s.End();
  if (!made) return;

  s.Begin("state after frames at the defaults");
  Frames(s, a, frames, false);
  s.End();

  s.Begin("state after parameter calls and frames with them");
  Frames(s, a, frames, true);
  for (const host::ParamInfo& p : s.plugin().params()) {
    a.GetParam(p.index);
    a.Display(p.index);
  }
  s.End();

  s.Begin("state after queries");
  s.module().Call(FF_SET_SAMPLERATE, 48000u, a.id());
  s.module().Call(FF_GET_INPUT_STATUS, 0u, a.id());
  s.module().Call(FF_CONNECT, 0u, a.id());
  s.module().Call(FF_DISCONNECT, 0u, a.id());
  GetParamEventsStruct events{0, nullptr};
  s.module().CallPtr(FF_GET_PARAMETER_EVENTS, &events, a.id());
  s.End();

  s.Begin("state after resize and frames at the new size");
  s.Step("resize to 256 x 256");
  a.Resize(256, 256);
  a.SetInput(InputPicture(s.options(), 256, 256));
  Frames(s, a, frames, true);
  s.End();

  s.Begin("state after frames from a padded input texture");
  a.SetInput(InputPicture(s.options(), 200, 120), 256, 128);
  Frames(s, a, frames, true);
  s.End();

  if (level.level >= 3) {
    s.Begin("state with two instances interleaved");
    host::Instance b;
    s.Step("second instance at 160 x 90");
    if (s.Create(b, 160, 90)) {
      for (int f = 0; f < frames; ++f) {
        s.RandomParams(f % 2 ? a : b);
        s.Frame(f % 2 ? a : b);
      }
      s.Step("de-instantiate the second instance");
      b.Destroy();
    }
    s.End();
  }

  s.Begin("state after de-instantiate");
  s.Step("de-instantiate");
  a.Destroy();
  s.End();
  s.DisarmStateChecks();
}

}  // namespace validate
