// The short mechanical click the switch modules play when a pilot flips them.
#pragma once

#include <cstdint>
#include <vector>

namespace artgen {

inline constexpr std::size_t kClickSamples = 438;
inline constexpr std::uint32_t kClickRate = 22050;

// The 8-bit samples alone (silence is 128).
std::vector<std::uint8_t> clickSamples();

// A complete RIFF/WAVE file: PCM, mono, 22050 Hz, 8 bits, with a fact chunk.
std::vector<std::uint8_t> clickWav();

}  // namespace artgen
