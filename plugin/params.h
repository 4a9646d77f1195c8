// The plugin's parameters: the effect's own table followed by the common ones ("Mix", and "Person" and
// "Edge Soft" for effects that use the subject analysis), one float per parameter, the clamping of what the
// host sends and the value text the host shows. No GL. A host may set and read values from another thread while a
// frame renders: the values are kept under a lock, and a frame works on its own copy (Snapshot).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "ffgl/plugin_manager.h"

namespace fxp {

struct Params {
  // Indices of the common parameters; -1 while not registered.
  int32_t mixIndex = -1;
  int32_t personIndex = -1;
  int32_t edgeSoftIndex = -1;
  std::vector<float> values;  // by index; the effect's values first, as fx::Frame::params; under `lock` once built
  std::vector<fx::ParamDef> defs;
  char displayText[128] = {};
  mutable std::mutex lock;

  // The effect's table, then the common parameters; every value at its default.
  void Build(const fx::EffectDef& effect);
  // Makes every definition known to the host side, in index order, with its group and option elements.
  void Register(CFFGLPluginManager& sdk) const;

  // Refuses values that are not finite and indices out of range (FF_FAIL); otherwise clamps to 0..1, or for an
  // option to 0..elementCount - 1 (0 with fewer than 2 elements), stores unrounded and returns FF_SUCCESS.
  uint32_t Set(unsigned index, float value, unsigned elementCount);
  // 0 for an index out of range.
  float Get(unsigned index) const;
  // The value as the host shows it; "" for an index out of range. Valid until the next call.
  const char* Display(unsigned index);

  // Every value at once, consistent, into `out` (which keeps its capacity from frame to frame).
  void Snapshot(std::vector<float>& out) const;

  // "Person" rounded to the nearest mode, halves away from zero: 0 Auto, 1 AI Person, 2 Input Alpha,
  // 3 Whole Frame. 0 when the parameter is not registered. The second form reads it from a snapshot.
  int PersonMode() const;
  int PersonMode(const std::vector<float>& snapshot) const;
};

}  // namespace fxp
