// Turning the picture table into files: drawing with cairo, reducing to the
// palette, and writing the module's output directory.
#pragma once

#include "image.hpp"
#include "modules.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace artgen {

RgbImage render(const Picture& picture);

// File names a module produces, in the order they are written.
std::vector<std::string> outputNames(const Module& module);

// Writes every file of the module into dir (created if missing).  Returns
// an empty string on success, otherwise what went wrong.
std::string writeModule(const Module& module, const std::filesystem::path& dir);

}  // namespace artgen
