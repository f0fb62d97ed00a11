#include "ops/search.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "album/album.h"
#include "frame/frame.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "ops/texts.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops {

namespace {

void checkSearchText(const std::string& text) {
    // The engine matches nothing for an empty text.
    if (text.empty()) refuse(Kind::Usage, "the search text is empty");
}

// Whether replacing `found`, the tab a search would replace, loses
// nothing: every picture on it stands on another category too, with the
// same caption and keywords, as a search leaves its copies. The file does
// not say who made a tab named "Found"; a user's own category of that name
// (from another program, or from before names were checked) fails this.
bool onlySearchCopies(const OpenedAlbum& album, TTab* found) {
    std::unordered_multimap<std::uint32_t, TItem*> elsewhere;
    for (TTab* tab : album.tabs()) {
        if (tab == found || tab->getCan() == nullptr) continue;
        CAN* pictures = tab->getCan();
        for (int i = 0, n = pictures->count(); i < n; ++i) {
            if (auto* item = dynamic_cast<TItem*>(pictures->at(i)))
                elsewhere.emplace(item->getKey(), item);
        }
    }
    CAN* pictures = found->getCan();
    const int n = pictures != nullptr ? pictures->count() : 0;
    if (n == 0) return false;  // a search that finds nothing leaves no tab
    for (int i = 0; i < n; ++i) {
        auto* copy = dynamic_cast<TItem*>(pictures->at(i));
        if (copy == nullptr) continue;
        const std::string caption = captionOf(copy), keywords = keywordsOf(copy);
        bool kept = false;
        auto [from, to] = elsewhere.equal_range(copy->getKey());
        for (auto it = from; it != to && !kept; ++it)
            kept = captionOf(it->second) == caption && keywordsOf(it->second) == keywords;
        if (!kept) return false;
    }
    return true;
}

// The pictures of the result tab, each with the category it was first met
// in: from the search's own walk (`origins`) when it kept them, else from
// a map of every picture to its category.
std::vector<Match> matchesOn(const OpenedAlbum& album, TTab* found,
                             const std::vector<TTab*>& origins) {
    if (CAN* pictures = found->getCan();
        pictures != nullptr && origins.size() == std::size_t(pictures->count())) {
        std::vector<Match> matches;
        matches.reserve(origins.size());
        for (std::size_t i = 0; i < origins.size(); ++i) {
            if (auto* item = dynamic_cast<TItem*>(pictures->at(int(i))))
                matches.push_back({origins[i], item});
        }
        return matches;
    }
    std::unordered_map<std::uint32_t, TTab*> origin;
    for (TTab* tab : album.tabs()) {
        if (tab == found || tab->getCan() == nullptr) continue;
        CAN* pictures = tab->getCan();
        for (int i = 0, n = pictures->count(); i < n; ++i) {
            if (auto* item = dynamic_cast<TItem*>(pictures->at(i)))
                origin.try_emplace(item->getKey(), tab);
        }
    }
    std::vector<Match> matches;
    CAN* pictures = found->getCan();
    const int n = pictures != nullptr ? pictures->count() : 0;
    matches.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        auto* item = dynamic_cast<TItem*>(pictures->at(i));
        if (item == nullptr) continue;
        auto from = origin.find(item->getKey());
        matches.push_back({from != origin.end() ? from->second : found, item});
    }
    return matches;
}

// Every picture of the album once, as a search would gather it.
std::vector<Match> everyPicture(const OpenedAlbum& album) {
    std::vector<Match> matches;
    std::unordered_set<std::string> seen;
    TTab* found = album.album().getFoundTab();
    for (TTab* tab : album.tabs()) {
        if (tab == found || tab->getCan() == nullptr) continue;
        CAN* pictures = tab->getCan();
        for (int i = 0, n = pictures->count(); i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(pictures->at(i));
            if (item != nullptr && seen.insert(pathOf(item)).second) matches.push_back({tab, item});
        }
    }
    return matches;
}

// --from CATEGORY or CATEGORY/PICTURE. Category names may hold '/', so the
// longest name that is a category wins.
void parseFrom(const OpenedAlbum& album, const std::string& from, TTab*& tab, TItem*& item) {
    if (TTab* whole = album.findCategory(from)) {
        tab = whole;
        item = nullptr;
        return;
    }
    for (std::size_t slash = from.rfind('/'); slash != std::string::npos && slash > 0;
         slash = from.rfind('/', slash - 1)) {
        TTab* category = album.findCategory(from.substr(0, slash));
        if (category == nullptr || slash + 1 >= from.size()) continue;
        tab = category;
        item = album.requirePicture(category, from.substr(slash + 1));
        return;
    }
    refuse(Kind::NotFound, album.file() + " has no category named " + quoted(from));
}

}  // namespace

void checkFind(const FindRequest& request) {
    if (!request.taken) checkSearchText(request.text);
    if (request.taken && request.text.empty() && request.keep)
        refuse(Kind::Usage,
               "find --keep needs a search text; --taken alone lists the pictures of its dates");
}

FoundPictures findPictures(OpenedAlbum& opened, const FindRequest& request) {
    checkFind(request);
    if (request.keep) opened.requireWritable();
    TAlbum& album = opened.album();
    // The tab the search would replace.
    if (TTab* previous = album.getFoundTab();
        request.keep && !request.replaceFound && previous != nullptr &&
        previous->hasName(loadText(kTextFound)) && !onlySearchCopies(opened, previous)) {
        const std::string& file = opened.file();
        refuse(Kind::Conflict,
               file + " has a category " + quoted(nameOf(previous)) + " of " +
                   counted(pictureCount(previous), "picture", "pictures") +
                   " that is not just an earlier search's result, and find --keep would replace "
                   "it; rename it (album rename " +
                   file + " Found NEW) or give --replace-found");
    }

    FoundPictures out;
    const bool listed = request.listMatches || request.taken.has_value();
    if (!request.text.empty()) {
        std::vector<TTab*> origins;
        const int count = album.findAll(0, request.text.c_str(), origins);
        out.found = count > 0 ? album.getFoundTab() : nullptr;
        if (out.found != nullptr) {
            if (listed) out.matches = matchesOn(opened, out.found, origins);
            out.count = listed ? static_cast<int>(out.matches.size()) : pictureCount(out.found);
        }
    } else {
        out.matches = everyPicture(opened);
        out.count = static_cast<int>(out.matches.size());
    }
    if (request.taken) {
        // The dates are read now, from the files: the album keeps none.
        std::vector<std::string> paths;
        paths.reserve(out.matches.size());
        for (const Match& match : out.matches) paths.push_back(pathOf(match.picture));
        const std::vector<TPictureInfo> infos = readInfos(paths);
        paths = {};
        std::vector<Match> inRange;
        std::vector<TItem*> outside;
        for (std::size_t i = 0; i < out.matches.size(); ++i) {
            if (request.taken->holds(infos[i].taken)) {
                inRange.push_back(out.matches[i]);
            } else {
                outside.push_back(out.matches[i].picture);
            }
        }
        // A kept search keeps only what it lists.
        if (out.found != nullptr && !outside.empty())
            album.removePictures(0, out.found, outside, 0);
        out.matches = std::move(inRange);
        out.count = static_cast<int>(out.matches.size());
        if (out.found != nullptr && out.matches.empty()) {
            album.removeTab(out.found);
            out.found = nullptr;
        }
    }
    if (!request.listMatches) out.matches = {};
    out.kept = request.keep && out.found != nullptr;
    if (out.kept) album.modified(1);
    return out;
}

void checkNext(const NextRequest& request) {
    checkSearchText(request.text);
}

NextMatch findNext(OpenedAlbum& opened, const NextRequest& request) {
    checkNext(request);
    TAlbum& album = opened.album();
    TTab* startTab = album.getCurrentTab();
    TItem* startItem = currentPictureOf(album);
    if (!request.from.empty()) parseFrom(opened, request.from, startTab, startItem);
    NextMatch out;
    if (album.findNext(nullptr, nullptr, startItem, startTab, request.text.c_str()) == 0)
        return out;
    out.category = album.getCurrentTab();
    out.picture = album.getCurrentItem();
    // Opened to read, or read-only: nothing a save could keep.
    if (album.isWritable() == 0 || !opened.readOnlyReason().empty()) return out;
    // The file names the current tab by its flag and each tab's current
    // picture by its place, and reading takes the first current picture
    // met for the album's: the tabs before the match's forget theirs.
    bool before = true;
    for (TTab* other : opened.tabs()) {
        if (other == out.category) {
            before = false;
        } else if (before) {
            other->setCurrentItem(nullptr);
        }
        other->setSelected(other == out.category ? 1 : 0);
    }
    out.kept = true;
    return out;
}

std::string placeOf(const OpenedAlbum& album, TTab* category, TItem* picture) {
    const std::string name = fileNameOf(picture);
    TItem* byName = nullptr;
    try {
        byName = album.findPicture(category, name);
    } catch (const Refusal&) {  // more pictures carry that name
    }
    return nameOf(category) + "/" + (byName == picture ? name : pathOf(picture));
}

}  // namespace ops
