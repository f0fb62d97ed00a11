// check: the pictures whose files are missing.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "album/album.h"
#include "album/album_view.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "group/group.h"
#include "ops/file_use.h"
#include "ops/metadata.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace cli {

namespace {

// Only 1 takes the singular, so 0 gives "0 pictures".
std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Walks every category and reports each picture whose file is not there, as text lines or as one
// JSON list. Any missing picture makes the exit a problem; an album without pictures passes.
int cmdCheck(const std::string& file, bool asJson) {
    Session session(file, Session::Access::Read);
    int total = 0;
    // Stays empty for text output, which is why the end of the run can test it in place of asJson.
    std::optional<JsonListWriter> missing;
    if (asJson) missing.emplace(json{{"file", file}}, "missing");
    int missingCount = 0;
    // The same file may stand in several categories: asked once.
    std::unordered_map<std::string, bool> present;
    for (TTab* tab : session.tabs()) {
        CAN* pictures = tab->getCan();
        const int n = pictures != nullptr ? pictures->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(pictures->at(i));
            if (item == nullptr) continue;
            ++total;
            const std::string path = pathOf(item);
            // try_emplace adds the path only if it is new, and `fresh` tells which. A missing file
            // that stands in two categories is looked up once but reported and counted twice.
            auto [it, fresh] = present.try_emplace(path, false);
            if (fresh) {
                std::error_code error;
                // With an error code the test does not throw: a folder, or a path that cannot be
                // examined, counts as missing.
                it->second = fs::is_regular_file(path, error);
            }
            if (it->second) continue;
            ++missingCount;
            if (asJson) {
                missing->add({{"category", nameOf(tab)}, {"path", path}});
            } else {
                result(nameOf(tab) + ": " + path);
            }
        }
    }
    // Finished even when nothing was missing, as the total is only known now.
    if (missing) missing->finish({{"pictures", total}});
    if (missingCount == 0) {
        message("no picture file of " + file + " is missing (" +
                plural(total, "picture", "pictures") + " checked)");
        return kExitOk;
    }
    message(std::to_string(missingCount) + " of " + plural(total, "picture file", "picture files") +
            " of " + file + (missingCount == 1 ? " is missing" : " are missing"));
    return kExitProblem;
}

}  // namespace cli
