// The picture the module is handed as its input.
#pragma once

#include "host/image.h"
#include "host/validate/validate.h"

namespace validate {

// A picture for the module's input: the one given with --input, else a generated test picture.
host::Image InputPicture(const Options& options, int width, int height);

}  // namespace validate
