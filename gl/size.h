// Texture sizes as the GL helpers store them: anything below 2 (0 and negative included) becomes 1.
#pragma once

namespace fx {

inline int ClampSize(int size) { return size < 2 ? 1 : size; }

}  // namespace fx
