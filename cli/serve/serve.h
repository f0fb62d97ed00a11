// `album serve FILE [--port N] [--open] [--save-delay MS]`: the album in a web browser.
#pragma once

#include <string>

namespace cli {

struct ServeOptions {
    int port = 0;  // 0: a free port
    bool open = false;
    int saveDelayMs = 50;  // edits this close together share one save
};
int cmdServe(const std::string& file, const ServeOptions& options);

}  // namespace cli
