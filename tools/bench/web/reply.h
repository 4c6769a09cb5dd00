// An answer to one request from the page: a status, a content type, the bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench::web {

struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::string filename;  // set: the browser saves it under that name
    std::vector<std::pair<std::string, std::string>> headers;

    static Reply json(const std::string& text, int status = 200) { return Reply{status, "application/json", text, "", {}}; }
    static Reply png(std::string bytes) { return Reply{200, "image/png", std::move(bytes), "", {}}; }
    // A refusal with a message the page shows: {"error": "..."}.
    static Reply error(int status, const std::string& message);
    // Nothing new to send.
    static Reply none() { return Reply{204, "text/plain", "", "", {}}; }
};

}  // namespace bench::web
