/*
 * Hands out numbers for tabs and turns the names built from them back into pointers. Two maps run
 * in step, pointer to number and number to pointer, and an entry comes and goes in both at once.
 * Looking a name up passes through held, so a stored pointer is followed only after the album's
 * present tab list was found to contain it.
 */
#include "cli/serve/id_book.h"

#include <charconv>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace serve {

bool IdBook::held(const TTab* tab) const {
    if (album_ == nullptr) return false;
    CAN* tabs = album_->getGroup() != nullptr ? album_->getGroup()->getCan() : nullptr;
    if (tabs == nullptr || tab == nullptr) return false;
    // Pointers compared only: a stale one is never followed.
    const int n = tabs->count();
    for (int i = 0; i < n; ++i) {
        if (tabs->at(i) == tab) return true;
    }
    return false;
}

int IdBook::tabId(const TTab* tab) {
    // Numbers start at 1, which leaves 0 free to stand for no tab.
    if (tab == nullptr) return 0;
    auto it = ids_.find(tab);
    if (it != ids_.end()) return it->second;
    const int id = next_++;
    ids_[tab] = id;
    tabs_[id] = const_cast<TTab*>(tab);
    return id;
}

TTab* IdBook::tab(int id) {
    auto it = tabs_.find(id);
    if (it == tabs_.end()) return nullptr;
    if (!held(it->second)) {
        ids_.erase(it->second);
        tabs_.erase(it);
        return nullptr;
    }
    return it->second;
}

std::string IdBook::pictureId(const TItem* item) {
    if (item == nullptr) return {};
    return std::to_string(tabId(item->getOwner())) + "-" + std::to_string(item->getKey());
}

TItem* IdBook::picture(const std::string& id) {
    const std::size_t dash = id.find('-');
    if (dash == std::string::npos) return nullptr;
    int tabNumber = 0;
    std::uint32_t key = 0;
    const char* begin = id.data();
    const char* end = id.data() + id.size();
    // In "12-34" the tab number must end right at the dash: "12x-34" and "-34" find nothing.
    auto [p, e] = std::from_chars(begin, begin + dash, tabNumber);
    if (e != std::errc() || p != begin + dash) return nullptr;
    auto [q, f] = std::from_chars(begin + dash + 1, end, key);
    // A key that overflows, has trailing characters or is empty, as in "12-", finds nothing
    // either.
    if (f != std::errc() || q != end || dash + 1 == id.size()) return nullptr;
    TTab* owner = tab(tabNumber);
    return owner != nullptr ? owner->findKey(key) : nullptr;
}

void IdBook::prune() {
    for (auto it = tabs_.begin(); it != tabs_.end();) {
        if (!held(it->second)) {
            ids_.erase(it->second);
            it = tabs_.erase(it);
        } else {
            ++it;
        }
    }
}

void IdBook::forget() {
    ids_.clear();
    tabs_.clear();
}

}  // namespace serve
