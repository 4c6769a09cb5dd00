// Wave images built byte by byte for the sound library's tests, and a module
// whose resources are those images, reachable through FindResourceA like a
// gauge module's own.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources.h"

namespace wave {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void put32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
inline uint32_t word_at(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// A chunk: tag, length, body and the pad byte after an odd body. The
// declared length may lie about the body, as in a damaged image.
inline Bytes chunk(const char* tag, const Bytes& body, int64_t declared_length = -1) {
    Bytes out(tag, tag + 4);
    put32(out, declared_length < 0 ? uint32_t(body.size()) : uint32_t(declared_length));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
    return out;
}

// The click's format: PCM, mono, 22050 samples a second, 8 bits; cut to
// `length` bytes (18 with the extra-size word, 16 without, 12 too short).
inline Bytes format_body(size_t length = 18, uint32_t rate = 22050) {
    Bytes out;
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate);
    put16(out, 1);
    put16(out, 8);
    put16(out, 0);
    out.resize(length);
    return out;
}

inline Bytes fact_body(uint32_t frames) {
    Bytes out;
    put32(out, frames);
    return out;
}

// Samples that no two positions share by accident: a rising saw that never
// sits on the silence value for long.
inline Bytes samples(size_t count) {
    Bytes out(count);
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(1 + (i * 7) % 254);
    return out;
}

// RIFF/WAVE around the chunks; the declared length may lie as well.
inline Bytes riff(std::initializer_list<Bytes> chunks, int64_t declared_length = -1) {
    Bytes body;
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out{'R', 'I', 'F', 'F'};
    put32(out, declared_length < 0 ? uint32_t(4 + body.size()) : uint32_t(declared_length));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The click as the switch modules carry it: fmt, fact, data.
inline Bytes click_image(const Bytes& sound = samples(438)) {
    return riff({chunk("fmt ", format_body()), chunk("fact", fact_body(uint32_t(sound.size()))), chunk("data", sound)});
}

// A copy of the image in a heap block of exactly its size, so that a read
// past its end is a read past the block (AddressSanitizer sees it).
struct ExactImage {
    explicit ExactImage(const Bytes& image) : size(uint32_t(image.size())), bytes(new uint8_t[image.size() ? image.size() : 1]) {
        if (!image.empty()) std::memcpy(bytes.get(), image.data(), image.size());
    }
    uint32_t size;
    std::unique_ptr<uint8_t[]> bytes;
};

// A module whose RCDATA resources are the given images.
class ResourceModule {
public:
    explicit ResourceModule(std::vector<std::pair<std::string, Bytes>> images) {
        for (auto& [name, bytes] : images) {
            names_.push_back(std::make_unique<std::string>(name));
            images_.push_back(std::make_unique<ExactImage>(bytes));
        }
        for (size_t i = 0; i < images_.size(); ++i) {
            table_.push_back(WEXA_RESOURCE{names_[i]->c_str(), 0, kResourceTypeRcData, images_[i]->bytes.get(), images_[i]->size});
        }
        table_.push_back(WEXA_RESOURCE{nullptr, 0, 0, nullptr, 0});
        handle_ = platform_register_module("sound fixture", table_.data());
    }
    ~ResourceModule() { platform_unregister_module(handle_); }
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    HINSTANCE handle() const { return handle_; }
    const uint8_t* image(size_t i) const { return images_.at(i)->bytes.get(); }

private:
    std::vector<std::unique_ptr<std::string>> names_;
    std::vector<std::unique_ptr<ExactImage>> images_;
    std::vector<WEXA_RESOURCE> table_;
    HINSTANCE handle_ = nullptr;
};

}  // namespace wave
