// The page's own files (HTML, CSS, JavaScript), built into the bench so that
// it serves them from wherever it runs.
#pragma once

#include <httplib.h>

#include <string_view>

namespace bench::web {

struct PageFile {
    std::string_view path;  // "/panel.js"
    std::string_view content_type;
    std::string_view content;
};

// Every file of the page; "/" is the page itself.
extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

// Serves them: GET / and GET /<file>.
void add_page_routes(httplib::Server& server);

}  // namespace bench::web
