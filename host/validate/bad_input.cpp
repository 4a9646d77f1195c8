// The bad-input group: what a careless or buggy host sends. Parameter values out of range, NaN, infinities and
// denormals; every function code with null arguments, with no instance and with a live one; frame records with no
// input, a null input, zero sizes, a handle that is no texture, a host framebuffer that does not exist. Hosts that
// work send none of it, so every check here is a warning: hardening that keeps a module alive under a careless
// host. (Garbage non-null pointers are out of scope: no module can check them.)
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

#include "host/gl_objects.h"
#include "host/validate/calls.h"
#include "host/validate/input_picture.h"
#include "host/validate/session.h"

namespace validate {

namespace {

using namespace ffgl;

std::string Str(float v) {
  char text[48];
  std::snprintf(text, sizeof text, "%g (bits 0x%08x)", static_cast<double>(v), FloatBits(v));
  return text;
}


// The value a host reads back must be one it can show: finite and inside the range. An option or a switch may
// keep a value between its elements (hosts send element values only; a module may round where it reads it), but
// never one past the outermost elements.
std::string Unshowable(const host::ParamInfo& p, float v) {
  if (!std::isfinite(v)) return "reads back " + Str(v);
  float lo = std::min(p.rangeMin, p.rangeMax), hi = std::max(p.rangeMin, p.rangeMax);
  if (p.type == FF_TYPE_BOOLEAN || p.type == FF_TYPE_EVENT) {
    lo = 0;
    hi = 1;
  } else if (p.type == FF_TYPE_OPTION && !p.elements.empty()) {
    lo = hi = p.elements.front().value;
    for (const host::ParamElement& e : p.elements) {
      lo = std::min(lo, e.value);
      hi = std::max(hi, e.value);
    }
  }
  if (v < lo || v > hi) return "reads back " + Str(v) + ", outside " + Str(lo) + " to " + Str(hi);
  return std::string();
}

std::string PendingGlErrors() {
  std::string out;
  for (GLenum error; (error = glGetError()) != GL_NO_ERROR;) {
    char text[32];
    std::snprintf(text, sizeof text, "%s0x%04x", out.empty() ? "" : ", ", error);
    out += text;
  }
  return out;
}

constexpr size_t kTextLimit = 1024;  // a display text with no NUL within this many bytes is broken

void ParameterValues(Session& s, host::Instance& instance) {
  std::vector<float> odd = {std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            BitsFloat(0x7f800001u),  // signalling NaN
                            BitsFloat(0xffc00000u),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            FLT_MAX,
                            -FLT_MAX,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            FLT_MIN,
                            -0.0f,
                            1e30f,
                            -1e30f};
  std::uniform_int_distribution<uint32_t> bits;
  for (const host::ParamInfo& p : s.plugin().params()) {
    if (!HasFloatValue(p.type)) continue;
    const std::string at = "parameter " + std::to_string(p.index) + " \"" + p.name + "\"";
    std::vector<float> values = odd;
    values.insert(values.end(), {p.rangeMin - 1, p.rangeMax + 1, p.rangeMin - 1e6f, p.rangeMax * 1000 + 1000,
                                 (p.rangeMin + p.rangeMax) / 2 + 0.123f});
    for (int i = 0; i < s.level().values; ++i) values.push_back(BitsFloat(bits(s.rng())));  // any pattern at all
    for (float v : values) {
      s.Step(at + " = " + Str(v));
      const float before = instance.GetParam(p.index);
      const FFResult result = instance.SetParam(p.index, v);
      const float after = instance.GetParam(p.index);
      if (result != FF_SUCCESS && result != FF_FAIL) {
        s.Fail(at + " = " + Str(v) + ": answers " + std::to_string(result) + " (want success or failure)");
      }
      if (std::isnan(v) && result == FF_SUCCESS) {
        s.Fail(at + " = NaN " + Str(v) + ": answers success (a NaN is no value; refuse it)");
      }
      if (result == FF_FAIL && FloatBits(after) != FloatBits(before)) {
        s.Fail(at + " = " + Str(v) + ": refused, yet the value changed from " + Str(before) + " to " + Str(after));
      }
      const std::string wrong = Unshowable(p, after);
      if (!wrong.empty()) s.Fail(at + " after " + Str(v) + ": " + wrong);
      const FFMixed text = s.module().Call(FF_GET_PARAMETER_DISPLAY, p.index, instance.id());
      if (!host::FailedPointer(text) && strnlen(static_cast<const char*>(text.PointerValue), kTextLimit) == kTextLimit)
        s.Fail(at + " after " + Str(v) + ": display text with no NUL within " + std::to_string(kTextLimit) + " bytes");
    }
  }
  s.Step("a frame after the odd values");
  s.RenderFrame(instance, "after the odd values");
}

void PastTheLast(Session& s, host::Instance& instance) {
  const uint32_t count = static_cast<uint32_t>(s.plugin().params().size());
  for (uint32_t index : {count, count + 1, 0x7fffffffu, 0xffffffffu}) {
    s.Step("parameter " + std::to_string(index) + ", past the last");
    if (instance.SetParam(index, 0.5f) != FF_FAIL)
      s.Fail("SET_PARAMETER of parameter " + std::to_string(index) + ", past the last, answers success");
    instance.GetParam(index);
    instance.Display(index);
  }
}

void OddTimes(Session& s, host::Instance& instance) {
  // The odd times and beats a host's clock may produce.
  for (double t :
       {-1.0, 0.0, 1e12, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    s.Step("SET_TIME " + std::to_string(t));
    instance.SetTime(t);
  }
  for (float bpm :
       {0.0f, -120.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e9f}) {
    s.Step("SET_BEATINFO bpm " + std::to_string(bpm));
    instance.SetBeat(bpm, std::numeric_limits<float>::quiet_NaN());
  }
  s.Step("a frame after odd times and beats");
  s.RenderFrame(instance, "after odd times and beats");
}

// Codes that take a pointer: with a null one there is nothing to do, so the answer must be failure.
const std::set<uint32_t> kPointerCodes = {FF_SET_PARAMETER,
                                          FF_PROCESS_OPENGL,
                                          FF_INSTANTIATE_GL,
                                          FF_SET_TIME,
                                          FF_RESIZE,
                                          FF_GET_PARAMETER_ELEMENT_NAME,
                                          FF_GET_PARAMETER_ELEMENT_VALUE,
                                          FF_SET_PARAMETER_ELEMENT_VALUE,
                                          FF_SET_BEATINFO,
                                          FF_SET_HOSTINFO,
                                          FF_GET_RANGE,
                                          FF_GET_THUMBNAIL,
                                          FF_GET_FILE_PARAMETER_EXTENSION,
                                          FF_GET_PARAMETER_EVENTS,
                                          FF_GET_SEPARATOR_ELEMENT_INDEX,
                                          FF_GET_PARAM_GROUP,
                                          FF_GET_PARAM_DISPLAY_NAME};
// Codes that need an instance: with none, failure.
const std::set<uint32_t> kInstanceCodes = {FF_GET_PARAMETER_DISPLAY,
                                           FF_SET_PARAMETER,
                                           FF_GET_PARAMETER,
                                           FF_GET_INPUT_STATUS,
                                           FF_PROCESS_OPENGL,
                                           FF_DEINSTANTIATE_GL,
                                           FF_SET_TIME,
                                           FF_CONNECT,
                                           FF_DISCONNECT,
                                           FF_RESIZE,
                                           FF_SET_PARAMETER_ELEMENT_VALUE,
                                           FF_SET_BEATINFO,
                                           FF_SET_HOSTINFO,
                                           FF_SET_SAMPLERATE,
                                           FF_GET_PARAMETER_EVENTS,
                                           FF_ENABLE_PLUGIN_CAP,
                                           FF_GET_PARAM_DISPLAY_NAME};
// Codes whose answer is a pointer (a null or the all-ones failure value when refused).
const std::set<uint32_t> kPointerResults = {
    FF_GET_INFO,       FF_GET_PARAMETER_NAME,    FF_GET_PARAMETER_DISPLAY,      FF_GET_EXTENDED_INFO,
    FF_INSTANTIATE_GL, FF_GET_PLUGIN_SHORT_NAME, FF_GET_PARAMETER_ELEMENT_NAME, FF_GET_FILE_PARAMETER_EXTENSION};
// Known codes; everything else is unknown and must be refused. Codes 1, 3, 11, 12 and 14 are retired: refused too.
bool Known(uint32_t code) {
  return code == 0 || code == 2 || (code >= 4 && code <= 10 && code != 11) || code == 13 ||
         (code >= 15 && code <= 23) || (code >= 31 && code <= 51);
}
bool Refused(uint32_t code, const FFMixed& r) {
  return kPointerResults.count(code) ? host::FailedPointer(r) : r.UIntValue == FF_FAIL;
}

void NullArguments(Session& s, host::Instance& instance) {
  const uint32_t last = s.level().allCodes ? 120 : 60;
  std::string errors = PendingGlErrors();  // the validator's own, if any: not the module's
  for (int pass = 0; pass < 2; ++pass) {
    const bool live = pass == 1;
    for (uint32_t code = 0; code <= last; ++code) {
      // These would end the session or the instance; they are tried with null arguments at the end.
      if (code == FF_DEINITIALISE || code == FF_INITIALISE_V2 || (live && code == FF_DEINSTANTIATE_GL)) continue;
      const std::string call =
          CodeName(code) + " with a null argument" + (live ? " on a live instance" : " and no instance");
      s.Step(call);
      if (live) glBindFramebuffer(GL_FRAMEBUFFER, instance.output().fbo);
      const FFMixed r = s.module().CallRaw(code, Pointer(nullptr), live ? instance.id() : nullptr);
      if (code == FF_INSTANTIATE_GL && !host::FailedPointer(r)) {
        s.Fail(call + ": made an instance for no viewport");
        s.module().Call(FF_DEINSTANTIATE_GL, 0u, r.PointerValue);
      }
      if (!Known(code) && r.UIntValue != FF_FAIL) {
        s.Fail(call + ": an unknown or retired code answers " + std::to_string(r.UIntValue) + " (want failure)");
      } else if (!live && kInstanceCodes.count(code) && !Refused(code, r)) {
        s.Fail(call + ": answers as if there were an instance (want failure)");
      } else if (kPointerCodes.count(code) && !Refused(code, r)) {
        s.Fail(call + ": answers success with no record to work on (want failure)");
      }
      errors = PendingGlErrors();
      if (!errors.empty()) s.Fail(call + ": left GL error " + errors + " pending");
    }
  }
}

// One spoiled frame record: refused, nothing drawn, no GL error left.
void BadFrames(Session& s, host::Instance& instance) {
  GLuint deleted = 0;
  glGenTextures(1, &deleted);
  glBindTexture(GL_TEXTURE_2D, deleted);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &deleted);
  struct Spoil {
    const char* what;
    void (*apply)(ProcessOpenGLStruct&, FFGLTextureStruct&, GLuint deleted);
  };
  const Spoil kSpoils[] = {
      {"no input textures", [](ProcessOpenGLStruct& r, FFGLTextureStruct&, GLuint) { r.numInputTextures = 0; }},
      {"a null input array", [](ProcessOpenGLStruct& r, FFGLTextureStruct&, GLuint) { r.inputTextures = nullptr; }},
      {"a null input", [](ProcessOpenGLStruct& r, FFGLTextureStruct&, GLuint) { r.inputTextures[0] = nullptr; }},
      {"texture name 0", [](ProcessOpenGLStruct&, FFGLTextureStruct& t, GLuint) { t.Handle = 0; }},
      {"width 0", [](ProcessOpenGLStruct&, FFGLTextureStruct& t, GLuint) { t.Width = 0; }},
      {"height 0", [](ProcessOpenGLStruct&, FFGLTextureStruct& t, GLuint) { t.Height = 0; }},
      {"hardware width 0", [](ProcessOpenGLStruct&, FFGLTextureStruct& t, GLuint) { t.HardwareWidth = 0; }},
      {"hardware height 0", [](ProcessOpenGLStruct&, FFGLTextureStruct& t, GLuint) { t.HardwareHeight = 0; }},
      {"all sizes 0", [](ProcessOpenGLStruct&, FFGLTextureStruct& t,
                         GLuint) { t.Width = t.Height = t.HardwareWidth = t.HardwareHeight = 0; }},
      {"a handle that is no texture",
       [](ProcessOpenGLStruct&, FFGLTextureStruct& t, GLuint) { t.Handle = 0x7ffffff0u; }},
      {"the handle of a deleted texture", [](ProcessOpenGLStruct&, FFGLTextureStruct& t, GLuint d) { t.Handle = d; }},
      {"a host framebuffer that does not exist",
       [](ProcessOpenGLStruct& r, FFGLTextureStruct&, GLuint) { r.HostFBO = 0x7ffffff0u; }},
  };
  PendingGlErrors();
  for (const Spoil& spoil : kSpoils) {
    s.Step(std::string("a frame record with ") + spoil.what);
    FFGLTextureStruct texture = instance.InputRecord();
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct record{1, inputs, instance.output().fbo};
    spoil.apply(record, texture, deleted);
    host::ClearOutput(instance.output(), 3 / 255.0f, 0, 3 / 255.0f, 3 / 255.0f);
    const FFResult result = instance.ProcessRecord(&record);
    const std::string errors = PendingGlErrors();
    if (result != FF_FAIL) s.Fail(std::string("a frame record with ") + spoil.what + " answers success (want failure)");
    if (!errors.empty()) s.Fail(std::string("a frame record with ") + spoil.what + " left GL error " + errors);
  }
  s.Step("a null frame record");
  glBindFramebuffer(GL_FRAMEBUFFER, instance.output().fbo);
  if (s.module().CallPtr(FF_PROCESS_OPENGL, nullptr, instance.id()).UIntValue != FF_FAIL)
    s.Fail("a null frame record answers success");
  const std::string errors = PendingGlErrors();
  if (!errors.empty()) s.Fail("a null frame record left GL error " + errors);
  s.Step("a good frame after the bad ones");
  s.RenderFrame(instance, "a good frame after the bad records");
  PendingGlErrors();  // a good frame's own state is the GL hygiene group's business
}

void EmptyViewport(Session& s) {
  s.Step("INSTANTIATE_GL with a 0 x 0 viewport");
  FFGLViewportStruct empty{0, 0, 0, 0};
  PendingGlErrors();
  const FFMixed r = s.module().CallPtr(FF_INSTANTIATE_GL, &empty, nullptr);
  if (!host::FailedPointer(r)) {
    // Accepted: then it has nothing to draw, and its frames must say so.
    host::InputTexture input;
    host::UploadInput(input, InputPicture(s.options(), 16, 16));
    FFGLTextureStruct texture{16, 16, static_cast<uint32_t>(input.hardwareWidth),
                              static_cast<uint32_t>(input.hardwareHeight), input.id};
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct record{1, inputs, 0};
    s.Step("a frame with a 0 x 0 viewport");
    if (s.module().CallPtr(FF_PROCESS_OPENGL, &record, r.PointerValue).UIntValue != FF_FAIL)
      s.Fail("a frame with a 0 x 0 viewport answers success (there is nothing to draw)");
    s.Step("de-instantiate the 0 x 0 instance");
    s.module().Call(FF_DEINSTANTIATE_GL, 0u, r.PointerValue);
    host::ReleaseInput(input);
  }
  const std::string errors = PendingGlErrors();
  if (!errors.empty()) s.Fail("left GL error " + errors);
}

struct BadInputState {
  host::Instance instance;
  ~BadInputState() { instance.Destroy(); }
};

template <typename Body>
std::function<void(Session&)> WithInstance(std::shared_ptr<BadInputState> st, Body body) {
  return [st, body](Session& s) {
    if (!s.Gl() || !s.Open()) return;
    if (!st->instance.valid()) {
      s.Step("instantiate at 160 x 90");
      if (!s.Create(st->instance, 160, 90)) return;
    }
    body(s, st->instance);
  };
}

// Last, the calls that end things, with null arguments: de-instantiate with no instance, then de-initialise and
// initialise again (hosts do this between shows).
void EndingCalls(Session& s, BadInputState& st) {
  if (!s.Gl() || !s.Open()) return;
  s.Step("de-instantiate");
  st.instance.Destroy();
  s.Step("DEINSTANTIATE_GL with no instance");
  if (s.module().Call(FF_DEINSTANTIATE_GL, 0u, nullptr).UIntValue != FF_FAIL)
    s.Fail("DEINSTANTIATE_GL with no instance answers success");
  s.Step("DEINITIALISE, INITIALISE_V2 with a null argument");
  s.module().CallRaw(FF_DEINITIALISE, Pointer(nullptr), nullptr);
  if (s.module().CallRaw(FF_INITIALISE_V2, Pointer(nullptr), nullptr).UIntValue != FF_SUCCESS)
    s.Fail("INITIALISE_V2 after DEINITIALISE refused");
}

}  // namespace

std::vector<Check> PlanBadInput(const Level&) {
  auto st = std::make_shared<BadInputState>();
  const Severity W = Severity::kWarning;
  return {
      {"parameter values out of range, NaN, infinities, denormals", W, WithInstance(st, ParameterValues)},
      {"parameters past the last refused", W, WithInstance(st, PastTheLast)},
      {"odd times and tempos", W, WithInstance(st, OddTimes)},
      {"every function code with null arguments", W, WithInstance(st, NullArguments)},
      {"bad frame records refused", W, WithInstance(st, BadFrames)},
      {"an instance with a 0 x 0 viewport", W, [](Session& s) {
         if (s.Gl() && s.Open()) EmptyViewport(s);
       }},
      {"ending calls with null arguments", W, [st](Session& s) { EndingCalls(s, *st); }},
  };
}

}  // namespace validate
