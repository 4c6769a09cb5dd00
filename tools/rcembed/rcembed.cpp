// Turns a module's .rc file into the resource table a native module carries
// (see platform/resources.h), so that the native build ships the same
// resources as the Windows one without a resource compiler.
//
//   wexa-rcembed <module.rc> <search-directory> <output.cpp>
//
// What the .rc may say is in rc_file.h; an error names the file and line.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "rc_file.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: wexa-rcembed <module.rc> <search-directory> <output.cpp>\n";
        return 2;
    }
    const std::string rc_path = argv[1];
    const std::string out_path = argv[3];

    std::ifstream rc(rc_path, std::ios::binary);
    std::error_code ec;
    if (!rc || std::filesystem::is_directory(rc_path, ec)) {
        std::cerr << rc_path << ": cannot open\n";
        return 1;
    }
    std::stringstream text;
    text << rc.rdbuf();
    std::vector<rcembed::Resource> resources;
    std::string error;
    if (!rcembed::parse_rc(text.str(), resources, error) || !rcembed::load_files(argv[2], resources, error)) {
        std::cerr << rc_path << ":" << error << "\n";
        return 1;
    }

    // Write only when the content changes, so an unchanged .rc rebuilds nothing.
    const std::string source = rcembed::table_source(resources, rc_path);
    std::ifstream old_file(out_path, std::ios::binary);
    if (old_file && std::string(std::istreambuf_iterator<char>(old_file), std::istreambuf_iterator<char>()) == source) {
        return 0;
    }
    std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
    file << source;
    file.close();
    if (!file) {
        std::cerr << out_path << ": cannot write\n";
        return 1;
    }
    return 0;
}
