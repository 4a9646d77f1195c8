// The effect interface that the plugin instance drives, the one-pass shader effect, and the records they share.
// All operations run on the host's render thread with its GL context current; InitGL/DeInitGL bracket the GL
// objects, the destructor frees none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gl/gl.h"
#include "subject/info.h"

namespace fx {

// How the host shows a parameter and what it sends for it. The values are the table's and stay as they are.
enum ParamType : int32_t { kStandardParam = 0, kBooleanParam = 1, kEventParam = 2, kOptionParam = 3 };

// One parameter in an effect's static table. Texts are constants; nothing is owned.
struct ParamDef {
  const char* name;
  ParamType type;       // a standard parameter runs 0..1; an option stores its element index
  float defaultValue;   // an option's default element index
  const char* group;    // none or "" = no group
  const char* options;  // option element names separated by "|"
  const char* display;  // "shown at 0|shown at 1|printf format", standard parameters only
};

// Element names of an option: the text split at every "|", empty pieces kept (n separators give n + 1 names);
// an absent text gives one empty name.
std::vector<std::string> OptionNames(const char* options);

// The index of the parameter named `name` in a table of `count`, -1 when there is none; in constant expressions too.
template <int32_t count>
constexpr int32_t ParamIndex(const ParamDef (&params)[count], const char* name) {
  for (int32_t i = 0; i < count; ++i) {
    const char *a = params[i].name, *b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return i;
  }
  return -1;
}

class Effect;

struct EffectDef {
  const char* id;  // 4 characters, the FFGL unique id
  const char* name;
  const char* slug;
  const char* description;
  uint32_t flags;  // bit 0: uses the subject analysis; bit 1: face detection
  const ParamDef* params;
  int32_t paramCount;
  Effect* (*create)();  // caller owns the result
};

enum : uint32_t { kUsesSubject = 1u << 0, kUsesFaces = 1u << 1 };

// The one effect of this module (defined with the effect, in effects/).
extern const EffectDef kEffect;

// Everything an effect may read for one frame; built anew by the frame loop on every frame.
struct Frame {
  int32_t width, height;  // output size in pixels, both at least 1
  double time;            // seconds since the effect clock (re)started
  double dt;              // seconds, 0..0.25 (1/60 on the first frame)
  int64_t frame;          // 0 on the instance's first frame
  float bpm;
  float barPhase;                // 0 up to 1
  uint32_t inputTex;             // premultiplied colour
  float maxU, maxV;              // used part of the input texture
  uint32_t maskTex;              // person mask in red, 1 = person; 1 x 1 white when none
  bool person;                   // the mask separates a person (false: it covers the whole frame)
  const SubjectInfo* subject;    // never null; fx::Subject::Info
  uint32_t fbo;                  // host output framebuffer
  const float* params;           // all parameter values, registration order
  float mix;
};

class Effect {
 public:
  virtual ~Effect() = default;
  virtual bool InitGL() = 0;
  virtual void DeInitGL() = 0;
  virtual void Render(const Frame& frame) = 0;
  // Whether the person mask is needed at these parameter values.
  virtual bool UseMask(const float* params) const {
    (void)params;
    return true;
  }
  // Called on the first rendered frame after a bypass.
  virtual void Restart() {}
};

// One full-screen fragment pass: prelude + `body` (which defines `vec4 effect(vec2 uv)`) + the mix wrapper.
class PassEffect : public Effect {
 public:
  // `def` names the program in log lines and says how many parameters reach "uP"; it must outlive the effect.
  explicit PassEffect(const EffectDef& descriptor) : def(descriptor) {}

  bool InitGL() override;
  void DeInitGL() override;
  void Render(const Frame& frame) override;

  virtual bool InitExtra() { return true; }
  virtual void DeInitExtra() {}
  virtual void Prepare(const Frame& frame) { (void)frame; }
  virtual void Bind(const Frame& frame, Program& pass) {
    (void)frame;
    (void)pass;
  }

 protected:
  const EffectDef& def;
  const char* body = nullptr;  // static text, not owned
  Program program;
  Quad quad;
};

// Makes `program` current and sets every common uniform it declares; `count` values go to "uP" (at most 32).
void BindCommon(Program& program, const Frame& frame, int count);

}  // namespace fx
