// Windows device-independent bitmap files, 8 bits per pixel with a
// 256-entry palette: the form the gauge modules keep their pictures in.
#pragma once

#include "image.hpp"

#include <cstdint>
#include <vector>

namespace artgen {

std::vector<std::uint8_t> encodeBmp(const IndexedImage& image);

}  // namespace artgen
