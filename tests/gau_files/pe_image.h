// A small reader for 32-bit Windows DLLs, so tests can check a built .gau file
// as the simulator's loader would see it: its exports, imports, resources and
// the bytes of the records the exports point to. Deliberately independent of
// the project's own headers: the records are read by offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

struct Export {
    std::string name;
    uint32_t rva;
};

struct Import {
    std::string dll;
    std::vector<std::string> names;    // imported by name
    std::vector<uint32_t> ordinals;    // imported by ordinal
};

struct Resource {
    std::string type;  // "#2" for a numbered type, else its name
    std::string name;  // "#101" for a numbered resource, else its name
    std::vector<uint8_t> bytes;
};

class Image {
public:
    explicit Image(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + path);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') throw std::runtime_error(path + ": no MZ header");
        pe_ = u32_at(0x3C);
        if (pe_ + 24 > bytes_.size() || std::memcmp(&bytes_[pe_], "PE\0\0", 4) != 0) {
            throw std::runtime_error(path + ": no PE header");
        }
        machine_ = u16_at(pe_ + 4);
        const uint16_t sections = u16_at(pe_ + 6);
        const uint16_t optional_size = u16_at(pe_ + 20);
        characteristics_ = u16_at(pe_ + 22);
        optional_ = pe_ + 24;
        magic_ = u16_at(optional_);
        image_base_ = u32_at(optional_ + 28);
        const size_t table = optional_ + optional_size;
        for (uint16_t i = 0; i < sections; ++i) {
            const size_t s = table + 40u * i;
            sections_.push_back(Section{std::string(reinterpret_cast<const char*>(&bytes_[s]), strnlen(reinterpret_cast<const char*>(&bytes_[s]), 8)),
                                        u32_at(s + 8), u32_at(s + 12), u32_at(s + 16), u32_at(s + 20)});
        }
    }

    uint16_t machine() const { return machine_; }              // 0x14C: i386
    uint16_t optional_magic() const { return magic_; }          // 0x10B: PE32
    bool is_dll() const { return (characteristics_ & 0x2000) != 0; }
    uint32_t image_base() const { return image_base_; }

    uint32_t directory_rva(int index) const { return u32_at(optional_ + 96 + 8u * index); }
    uint32_t directory_size(int index) const { return u32_at(optional_ + 96 + 8u * index + 4); }

    size_t offset_of_rva(uint32_t rva) const {
        for (const auto& s : sections_) {
            if (rva >= s.virtual_address && rva < s.virtual_address + std::max(s.virtual_size, s.raw_size)) {
                const uint32_t delta = rva - s.virtual_address;
                if (delta >= s.raw_size) throw std::runtime_error("rva in uninitialised data");
                return s.raw_pointer + delta;
            }
        }
        throw std::runtime_error("rva outside every section");
    }
    uint32_t rva_of_va(uint32_t va) const { return va - image_base_; }

    uint32_t u32_rva(uint32_t rva) const { return u32_at(offset_of_rva(rva)); }
    uint32_t u32_va(uint32_t va) const { return u32_rva(rva_of_va(va)); }
    double f64_va(uint32_t va) const {
        double d;
        std::memcpy(&d, &bytes_[offset_of_rva(rva_of_va(va))], 8);
        return d;
    }
    float f32_va(uint32_t va) const {
        float f;
        std::memcpy(&f, &bytes_[offset_of_rva(rva_of_va(va))], 4);
        return f;
    }
    std::string string_rva(uint32_t rva) const { return reinterpret_cast<const char*>(&bytes_[offset_of_rva(rva)]); }
    std::string string_va(uint32_t va) const { return string_rva(rva_of_va(va)); }
    std::vector<uint8_t> bytes_va(uint32_t va, size_t count) const {
        const size_t at = offset_of_rva(rva_of_va(va));
        return std::vector<uint8_t>(bytes_.begin() + at, bytes_.begin() + at + count);
    }

    std::string export_dll_name() const { return string_rva(u32_rva(directory_rva(0) + 12)); }

    std::vector<Export> exports() const {
        std::vector<Export> out;
        const uint32_t dir = directory_rva(0);
        if (dir == 0) return out;
        const uint32_t names = u32_rva(dir + 24);
        const uint32_t functions = u32_rva(dir + 28);
        const uint32_t name_table = u32_rva(dir + 32);
        const uint32_t ordinal_table = u32_rva(dir + 36);
        for (uint32_t i = 0; i < names; ++i) {
            const uint16_t ordinal = u16_at(offset_of_rva(ordinal_table + 2 * i));
            out.push_back(Export{string_rva(u32_rva(name_table + 4 * i)), u32_rva(functions + 4u * ordinal)});
        }
        return out;
    }
    uint32_t export_functions() const { return directory_rva(0) ? u32_rva(directory_rva(0) + 20) : 0; }

    std::optional<uint32_t> export_va(const std::string& name) const {
        for (const auto& e : exports()) {
            if (e.name == name) return e.rva + image_base_;
        }
        return std::nullopt;
    }

    std::vector<Import> imports() const {
        std::vector<Import> out;
        const uint32_t dir = directory_rva(1);
        if (dir == 0) return out;
        for (uint32_t d = dir;; d += 20) {
            const uint32_t lookup = u32_rva(d) ? u32_rva(d) : u32_rva(d + 16);
            const uint32_t name = u32_rva(d + 12);
            if (name == 0) break;
            Import imp{string_rva(name), {}, {}};
            for (uint32_t t = lookup;; t += 4) {
                const uint32_t entry = u32_rva(t);
                if (entry == 0) break;
                if (entry & 0x80000000u) {
                    imp.ordinals.push_back(entry & 0xFFFF);
                } else {
                    imp.names.push_back(string_rva(entry + 2));
                }
            }
            out.push_back(imp);
        }
        return out;
    }

    std::vector<Resource> resources() const {
        std::vector<Resource> out;
        const uint32_t root = directory_rva(2);
        if (root == 0) return out;
        for (const auto& type : directory_entries(root, root)) {
            for (const auto& name : directory_entries(root, root + (type.target & 0x7FFFFFFF))) {
                for (const auto& language : directory_entries(root, root + (name.target & 0x7FFFFFFF))) {
                    const uint32_t data = root + language.target;
                    const uint32_t rva = u32_rva(data);
                    const uint32_t size = u32_rva(data + 4);
                    const size_t at = offset_of_rva(rva);
                    out.push_back(Resource{type.label, name.label,
                                           std::vector<uint8_t>(bytes_.begin() + at, bytes_.begin() + at + size)});
                }
            }
        }
        return out;
    }

    const Resource* resource(const std::string& type, const std::string& name) const {
        cached_ = resources();
        for (const auto& r : cached_) {
            if (r.type == type && r.name == name) return &r;
        }
        return nullptr;
    }

private:
    struct Section {
        std::string name;
        uint32_t virtual_size, virtual_address, raw_size, raw_pointer;
    };
    struct Entry {
        std::string label;
        uint32_t target;
    };

    std::vector<uint8_t> bytes_;
    std::vector<Section> sections_;
    size_t pe_ = 0, optional_ = 0;
    uint16_t machine_ = 0, magic_ = 0, characteristics_ = 0;
    uint32_t image_base_ = 0;
    mutable std::vector<Resource> cached_;

    uint16_t u16_at(size_t at) const {
        if (at + 2 > bytes_.size()) throw std::runtime_error("read past the end of the file");
        return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    uint32_t u32_at(size_t at) const {
        if (at + 4 > bytes_.size()) throw std::runtime_error("read past the end of the file");
        return bytes_[at] | (bytes_[at + 1] << 8) | (bytes_[at + 2] << 16) | (uint32_t(bytes_[at + 3]) << 24);
    }

    std::vector<Entry> directory_entries(uint32_t root, uint32_t dir) const {
        std::vector<Entry> out;
        const uint16_t named = u16_at(offset_of_rva(dir + 12));
        const uint16_t numbered = u16_at(offset_of_rva(dir + 14));
        for (uint32_t i = 0; i < uint32_t(named) + numbered; ++i) {
            const uint32_t e = dir + 16 + 8 * i;
            const uint32_t id = u32_rva(e);
            std::string label;
            if (id & 0x80000000u) {
                const size_t at = offset_of_rva(root + (id & 0x7FFFFFFF));
                const uint16_t length = u16_at(at);
                for (uint16_t c = 0; c < length; ++c) label += static_cast<char>(u16_at(at + 2 + 2 * c));
            } else {
                label = "#" + std::to_string(id);
            }
            out.push_back(Entry{label, u32_rva(e + 4)});
        }
        return out;
    }
};

}  // namespace pe
