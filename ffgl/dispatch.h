// Inside plugMain: one handler per function code. Global queries are answered from the module's prototype
// object; instance calls get the instance pointer the host passed (checked for null by plugMain).
// Handlers may throw (allocation); plugMain catches and answers the code's failure value.
#pragma once

#include <cstdint>

#include "ffgl/ffgl.h"

class CFFGLPlugin;

namespace ffgl::dispatch {

FFMixed Float(float value);

// What a code answers when it fails: null for the name lookups, FF_FAIL in the low half otherwise.
FFMixed FailureFor(uint32_t code);

// Global queries (instance ignored). Returns false in `handled` for codes that are not global queries.
FFMixed Global(uint32_t code, FFMixed input, bool& handled);
// Calls on a live instance, and code 18 which makes one.
FFMixed Instance(uint32_t code, FFMixed input, CFFGLPlugin* instance, bool& handled);
FFMixed Instantiate(FFMixed input);

// Drops the prototype (code 2).
void ReleasePrototype();

}  // namespace ffgl::dispatch
