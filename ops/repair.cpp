/*
 * Turns a folder the user gives into an absolute one unless it is written in another system's
 * style, and ranks an album's stored picture folders by how much of their path they share with a
 * given folder.
 */
#include "ops/repair.h"

#include <algorithm>
#include <set>
#include <utility>

#include "ops/album_items.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "ops/picture_search.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops {

std::string localFolder(const std::string& given) {
    const bool foreign =
        given.find('\\') != std::string::npos ||
        (given.size() >= 2 && given[1] == ':' &&
         ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z')));
    if (foreign) return given;
    return absolutePath(given);
}

std::vector<std::string> nearestFolders(const OpenedAlbum& album, const std::string& folder,
                                        int count) {
    std::set<std::string> folders;
    for (TTab* tab : album.tabs()) {
        CAN* pictures = tab->getCan();
        const int n = pictures != nullptr ? pictures->count() : 0;
        for (int i = 0; i < n; ++i) {
            if (auto* item = dynamic_cast<TItem*>(pictures->at(i)))
                folders.emplace(folderOf(pathOf(item)));
        }
    }
    std::vector<std::pair<std::pair<int, int>, std::string>> ranked;
    // The shared counts are negated so that the plain ascending sort puts the largest first: heads
    // of 3 and 1 become -3 and -1. The tail decides only between equal heads, and the folder's
    // text between equal tails.
    for (const std::string& f : folders)
        ranked.push_back({{-sharedHead(folder, f), -sharedTail(folder, f)}, f});
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && out.size() < std::size_t(count); ++i)
        out.push_back(ranked[i].second);
    return out;
}

}  // namespace ops
