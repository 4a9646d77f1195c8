// A small built-in bitmap font (5 x 7 pixels a glyph, capitals, digits and some punctuation) for labelling the
// pictures the render tool writes. No font files are needed.
#pragma once

#include <string>

#include "host/image.h"

namespace render {

// Width in pixels of `text` drawn at `scale` (each font pixel becomes scale x scale).
int TextWidth(const std::string& text, int scale);
constexpr int TextHeight(int scale) { return 7 * scale; }
// Draws `text` with its top-left corner at (x, y), clipped to the image; lower case is drawn as capitals and
// characters without a glyph as a blank. (Not "DrawText": on Windows that is a macro of <windows.h>, which the GL
// headers bring in.)
void PaintText(host::Image& image, int x, int y, const std::string& text, int scale, uint8_t r, uint8_t g, uint8_t b);

}  // namespace render
