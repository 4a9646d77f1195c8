// The GL hygiene group: a host shares its context with every plugin, so after every call the context must be as
// the host left it: the baseline bindings and switches, the host's framebuffer and viewport, no GL error pending.
// Every kind of call a host makes is made here with the state checks armed; each deviation names the call.
#include <memory>

#include "host/validate/input_picture.h"
#include "host/validate/session.h"

namespace validate {

namespace {

using namespace ffgl;

void Frames(Session& s, host::Instance& instance, int count, bool randomParams) {
  for (int f = 0; f < count; ++f) {
    s.Step("frame " + std::to_string(f + 1) + " of " + std::to_string(count));
    if (randomParams) s.RandomParams(instance);
    instance.SetTime(0.02 * f);
    instance.SetBeat(120.0f, static_cast<float>(f % 4) / 4.0f);
    s.RenderFrame(instance);
  }
}

struct HygieneState {
  host::Instance a;
  ~HygieneState() { a.Destroy(); }
};

// The instance the checks share, made (with the state checked) when a check starts in a fresh child.
bool Ready(Session& s, HygieneState& st) {
  if (!s.Gl() || !s.Open()) return false;
  s.ArmStateChecks();
  if (st.a.valid()) return true;
  s.Step("instantiate at 320 x 180");
  return s.Create(st.a, 320, 180);
}

// A check body with the instance ready and the state checked after every call in it.
template <typename Body>
std::function<void(Session&)> Armed(std::shared_ptr<HygieneState> st, Body body) {
  return [st, body](Session& s) {
    if (Ready(s, *st)) body(s, st->a);
    s.DisarmStateChecks();
  };
}

}  // namespace

std::vector<Check> PlanGlHygiene(const Level& level) {
  auto st = std::make_shared<HygieneState>();
  const Severity E = Severity::kError;
  std::vector<Check> checks = {
      {"state after instantiate", E, Armed(st, [](Session&, host::Instance&) {})},
      {"state after frames at the defaults", E,
       Armed(st, [](Session& s, host::Instance& a) { Frames(s, a, s.level().framesPerCycle * 2, false); })},
      {"state after parameter calls and frames with them", E, Armed(st,
                                                                    [](Session& s, host::Instance& a) {
                                                                      Frames(s, a, s.level().framesPerCycle * 2, true);
                                                                      for (const host::ParamInfo& p :
                                                                           s.plugin().params()) {
                                                                        a.GetParam(p.index);
                                                                        a.Display(p.index);
                                                                      }
                                                                    })},
      {"state after queries", E, Armed(st,
                                       [](Session& s, host::Instance& a) {
                                         s.module().Call(FF_SET_SAMPLERATE, 48000u, a.id());
                                         s.module().Call(FF_GET_INPUT_STATUS, 0u, a.id());
                                         s.module().Call(FF_CONNECT, 0u, a.id());
                                         s.module().Call(FF_DISCONNECT, 0u, a.id());
                                         GetParamEventsStruct events{0, nullptr};
                                         s.module().CallPtr(FF_GET_PARAMETER_EVENTS, &events, a.id());
                                       })},
      {"state after resize and frames at the new size", E, Armed(st,
                                                                 [](Session& s, host::Instance& a) {
                                                                   s.Step("resize to 256 x 256");
                                                                   a.Resize(256, 256);
                                                                   a.SetInput(InputPicture(s.options(), 256, 256));
                                                                   Frames(s, a, s.level().framesPerCycle * 2, true);
                                                                 })},
      {"state after frames from a padded input texture", E,
       Armed(st,
             [](Session& s, host::Instance& a) {
               a.SetInput(InputPicture(s.options(), 200, 120), 256, 128);
               Frames(s, a, s.level().framesPerCycle * 2, true);
             })},
  };
  if (level.level >= 3) {
    checks.push_back({"state with two instances interleaved", E, Armed(st, [](Session& s, host::Instance& a) {
                        host::Instance b;
                        s.Step("second instance at 160 x 90");
                        if (s.Create(b, 160, 90)) {
                          const int frames = s.level().framesPerCycle * 2;
                          for (int f = 0; f < frames; ++f) {
                            s.RandomParams(f % 2 ? a : b);
                            s.RenderFrame(f % 2 ? a : b);
                          }
                          s.Step("de-instantiate the second instance");
                        }
                        b.Destroy();
                      })});
  }
  checks.push_back({"state after de-instantiate", E, Armed(st, [](Session& s, host::Instance& a) {
                      s.Step("de-instantiate");
                      a.Destroy();
                    })});
  return checks;
}

}  // namespace validate
