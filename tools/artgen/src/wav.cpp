#include "wav.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace artgen {
namespace {

// Small fixed-seed generator so the click is the same on every build.
class XorShift32 {
public:
    explicit XorShift32(std::uint32_t seed) : state_(seed) {}
    // Uniform in [-1, 1).
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return double(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

void put(std::vector<std::uint8_t>& out, std::string_view tag) {
    for (char c : tag) out.push_back(std::uint8_t(c));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> clickSamples() {
    // The sound of a toggle going over centre: a sharp contact snap (a noise
    // burst of a millisecond or two), the lever body ringing at about 2.6 kHz,
    // and a weaker second knock when the lever hits its stop.
    XorShift32 noise(0x5eed1234u);
    const double dt = 1.0 / kClickRate;
    const double twoPi = 2.0 * std::numbers::pi;
    std::vector<std::uint8_t> out(kClickSamples);
    for (std::size_t i = 0; i < kClickSamples; ++i) {
        const double t = double(i) * dt;
        double v = noise.next() * 0.9 * std::exp(-t / 0.0012);
        v += 0.75 * std::sin(twoPi * 2600.0 * t) * std::exp(-t / 0.0035);
        v += 0.35 * std::sin(twoPi * 1700.0 * t + 1.0) * std::exp(-t / 0.006);
        const double knock = t - 0.0045;
        if (knock >= 0) {
            v += noise.next() * 0.35 * std::exp(-knock / 0.0008);
            v += 0.3 * std::sin(twoPi * 3100.0 * knock) * std::exp(-knock / 0.0025);
        }
        // Fade the tail so the sample ends exactly on silence.
        const double remaining = double(kClickSamples - 1 - i) / double(kClickSamples - 1);
        v *= std::min(1.0, remaining * 4.0);
        out[i] = std::uint8_t(std::clamp(std::lround(128.0 + 110.0 * v), 1L, 255L));
    }
    return out;
}

std::vector<std::uint8_t> clickWav() {
    const auto samples = clickSamples();
    const auto dataBytes = std::uint32_t(samples.size());
    std::vector<std::uint8_t> out;
    out.reserve(56 + samples.size());
    put(out, "RIFF");
    put32(out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
    put(out, "WAVE");
    put(out, "fmt ");
    put32(out, 18);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kClickRate);
    put32(out, kClickRate);  // bytes per second at one byte per sample
    put16(out, 1);           // block align
    put16(out, 8);           // bits per sample
    put16(out, 0);           // no extra format bytes
    put(out, "fact");
    put32(out, 4);
    put32(out, dataBytes);  // sample frames
    put(out, "data");
    put32(out, dataBytes);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

}  // namespace artgen
