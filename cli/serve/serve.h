// `album serve FILE [--port N] [--open]`: the album in a web browser.
#pragma once

#include <string>

namespace cli {

struct ServeOptions {
    int port = 0;  // 0: a free port
    bool open = false;
};
int cmdServe(const std::string& file, const ServeOptions& options);

}  // namespace cli
