// Reads a module's version resource (resource type 16) as Windows does when it
// fills the Details tab of a file's properties: a tree of blocks, each with
// its length, its value's length, a text/binary flag, a UTF-16 key and its
// value, then its children, every part aligned to 4 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace version_resource {

struct Block {
    std::string key;
    bool text = false;
    std::vector<uint8_t> value;  // as stored: UTF-16 for text values
    std::vector<Block> children;

    const Block* child(const std::string& name) const {
        for (const auto& c : children) {
            if (c.key == name) return &c;
        }
        return nullptr;
    }
    uint32_t word(size_t index) const {
        const size_t at = 4 * index;
        if (at + 4 > value.size()) throw std::runtime_error(key + ": value too short for word " + std::to_string(index));
        return value[at] | (value[at + 1] << 8) | (value[at + 2] << 16) | (uint32_t(value[at + 3]) << 24);
    }
    // A text value without its closing NUL; only ASCII is expected.
    std::string text_value() const {
        std::string out;
        for (size_t i = 0; i + 1 < value.size(); i += 2) {
            const uint16_t c = static_cast<uint16_t>(value[i] | (value[i + 1] << 8));
            if (c == 0) break;
            out += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return out;
    }
};

// The fixed part of the root block's value (VS_FIXEDFILEINFO), by word.
enum FixedWord : size_t {
    kSignature = 0,  // 0xFEEF04BD
    kFileVersionHigh = 2,
    kFileVersionLow = 3,
    kProductVersionHigh = 4,
    kProductVersionLow = 5,
    kFileOs = 8,
    kFileType = 9,
    kFileDateHigh = 11,
    kFileDateLow = 12,
};

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    Block root() const {
        size_t end = 0;
        Block b = block(0, bytes_.size(), end);
        return b;
    }

private:
    const std::vector<uint8_t>& bytes_;

    uint16_t u16(size_t at, size_t limit) const {
        if (at + 2 > limit) throw std::runtime_error("version block runs past its end at byte " + std::to_string(at));
        return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    static size_t aligned(size_t at) { return (at + 3) & ~size_t(3); }

    Block block(size_t at, size_t limit, size_t& next) const {
        const uint16_t length = u16(at, limit);
        const uint16_t value_length = u16(at + 2, limit);
        const uint16_t type = u16(at + 4, limit);
        if (length < 6 || at + length > limit) throw std::runtime_error("version block at byte " + std::to_string(at) + " has a bad length");
        const size_t end = at + length;
        Block b;
        b.text = type == 1;
        size_t p = at + 6;
        for (uint16_t c = u16(p, end); c != 0; c = u16(p, end)) {
            b.key += c < 0x80 ? static_cast<char>(c) : '?';
            p += 2;
        }
        p = aligned(p + 2);
        const size_t value_bytes = b.text ? 2u * value_length : value_length;
        if (p + value_bytes > end) throw std::runtime_error(b.key + ": value runs past the block");
        b.value.assign(bytes_.begin() + p, bytes_.begin() + p + value_bytes);
        p = aligned(p + value_bytes);
        while (p < end) {
            size_t child_end = 0;
            b.children.push_back(block(p, end, child_end));
            p = aligned(child_end);
        }
        next = end;
        return b;
    }
};

// The strings of the first string table, by name ("FileVersion", ...), and
// that table's key ("040904B0": language and code page in hex).
struct Strings {
    std::string table;
    std::map<std::string, std::string> values;
};

inline Strings strings(const Block& root) {
    Strings out;
    const Block* file_info = root.child("StringFileInfo");
    if (file_info == nullptr || file_info->children.empty()) return out;
    const Block& table = file_info->children.front();
    out.table = table.key;
    for (const auto& s : table.children) out.values[s.key] = s.text_value();
    return out;
}

}  // namespace version_resource
