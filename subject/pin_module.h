// Keeps the module that holds this code mapped for the rest of the process's life, so that a host unloading the
// plugin cannot unmap code that an analysis worker may still run. Called before each worker start; does its work
// once per process. Render threads only.
#pragma once

namespace fxp {

void PinModule();

}  // namespace fxp
