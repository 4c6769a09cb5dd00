// wexa-artgen: writes a gauge module's bitmaps (and, for switches, the click
// sound) so the module build can embed them as resources.
//
//   wexa-artgen <module> <output-directory>
//   wexa-artgen --list <module>

#include "render.hpp"

#include <iostream>
#include <string_view>

namespace {

int usage() {
    std::cerr << "usage: wexa-artgen <module> <output-directory>\n"
                 "       wexa-artgen --list <module>\n"
                 "modules:";
    for (const auto& m : artgen::modules()) std::cerr << ' ' << m.name;
    std::cerr << '\n';
    return 2;
}

const artgen::Module* lookup(std::string_view name) {
    const artgen::Module* m = artgen::findModule(name);
    if (!m) std::cerr << "wexa-artgen: unknown module '" << name << "'\n";
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string_view first = argv[1];

    if (first == "--list") {
        const auto* m = lookup(argv[2]);
        if (!m) return 2;
        for (const auto& name : artgen::outputNames(*m)) std::cout << name << '\n';
        return 0;
    }

    const auto* m = lookup(first);
    if (!m) return 2;
    if (auto err = artgen::writeModule(*m, argv[2]); !err.empty()) {
        std::cerr << "wexa-artgen: " << m->name << ": " << err << '\n';
        return 1;
    }
    return 0;
}
