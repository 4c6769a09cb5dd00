/*
 * Registers one GET handler per entry of the built-in file table, each answering from memory
 * without reading the disk.
 */
#include "page_files.h"

#include <string>

namespace bench::web {

void add_page_routes(httplib::Server& server) {
    for (size_t i = 0; i < kPageFileCount; ++i) {
        const PageFile& file = kPageFiles[i];
        // The handler outlives the loop; its reference stays valid because it names an element of
        // a global array.
        server.Get(std::string(file.path), [&file](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(file.content.data(), file.content.size(), std::string(file.content_type).c_str());
        });
    }
    // Browsers ask for an icon; there is none.
    server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

}  // namespace bench::web
