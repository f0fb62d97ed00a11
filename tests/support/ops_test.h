// What the operations' tests ask of an operation and of the album it
// worked on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ops/album_items.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops_test {

// The refusal `f` ends with; none when it returns.
template <class F>
std::optional<ops::Refusal> refusalOf(F&& f) {
    try {
        f();
    } catch (const ops::Refusal& refusal) {
        return refusal;
    }
    return std::nullopt;
}

// Every picture's stored path, tab by tab.
inline std::vector<std::string> pathsOf(const ops::OpenedAlbum& album) {
    std::vector<std::string> out;
    for (TTab* tab : album.tabs()) {
        CAN* can = tab->getCan();
        for (int i = 0; can != nullptr && i < can->count(); ++i) {
            if (auto* item = dynamic_cast<TItem*>(can->at(i))) out.push_back(ops::pathOf(item));
        }
    }
    return out;
}

}  // namespace ops_test
