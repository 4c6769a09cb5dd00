// Reduction of a drawn picture to the 256-colour palette a gauge bitmap
// carries, keeping the two key colours exact and out of reach of every
// other colour.
#pragma once

#include "image.hpp"

namespace artgen {

// Pixels exactly pure black or exactly the window colour keep their colour
// exactly; every other pixel maps to the nearest palette entry that is not a
// key colour.  Pictures with few colours are reproduced exactly; otherwise
// the palette is built by median cut and refined by a few k-means passes.
// The result depends only on the input pixels.
IndexedImage quantise(const RgbImage& image);

}  // namespace artgen
