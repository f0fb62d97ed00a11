/*
 * Changes the pictures of one category, or carries them to another, in an album that is already
 * open. Each operation first requires a writable album. Named pictures are checked against their
 * places and put in tab order, then the engine's own calls do the work, and the outcome is checked
 * by counting the tab or looking for the copy on it. Refusals leave by exception. Nothing here
 * saves, so a refusal after the first change leaves the file alone but not the album in memory.
 */
#include "ops/pictures.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "album/album.h"
#include "ops/album_items.h"
#include "ops/engine_messages.h"
#include "ops/metadata.h"
#include "ops/refusal.h"
#include "ops/texts.h"
#include "platform/objects/can.h"
#include "platform/objects/casefold.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"

namespace fs = std::filesystem;

namespace ops {

namespace {

// The pictures named, each once, in the order of their tab.
std::vector<TItem*> inTabOrder(const TTab* tab, const std::vector<NamedPicture>& named) {
    // One slot for each place on the tab gives the order and drops repeats without sorting: places
    // 3, 1, 3 fill slots 1 and 3, and the result is the pictures at 1 and 3.
    if (named.empty()) return {};
    std::vector<TItem*> atPlace(std::size_t(pictureCount(tab)), nullptr);
    for (const NamedPicture& n : named) {
        // The range is tested before at() is asked. A place that now holds another picture is
        // refused too, so an outdated place cannot pick the wrong one.
        if (n.item == nullptr || n.place < 0 || std::size_t(n.place) >= atPlace.size() ||
            tab->getCan()->at(n.place) != n.item)
            refuse(Kind::NotFound, "the category " + nameOf(tab) + " holds no such picture");
        atPlace[std::size_t(n.place)] = n.item;
    }
    std::vector<TItem*> pictures;
    for (TItem* item : atPlace) {
        if (item != nullptr) pictures.push_back(item);
    }
    return pictures;
}

// A tab without a list gives an empty result. Entries that are not a TItem are skipped, so an
// index in the result need not be a place on the tab.
std::vector<TItem*> picturesOf(const TTab* tab) {
    std::vector<TItem*> out;
    CAN* can = tab->getCan();
    const int n = can != nullptr ? can->count() : 0;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        if (auto* item = dynamic_cast<TItem*>(can->at(i))) out.push_back(item);
    }
    return out;
}

// One picture goes as the user removes it, named to the view; many in one
// pass over their tab.
void takeOff(OpenedAlbum& opened, TTab* tab, const std::vector<TItem*>& pictures) {
    if (pictures.empty()) return;
    TAlbum& album = opened.album();
    const int before = pictureCount(tab);
    if (pictures.size() == 1) {
        opened.notebook().setTarget(pictures.front());
        album.removeItem(0, pictures.front(), 0);
    } else {
        album.removePictures(0, tab, pictures, 0);
    }
    // The count is the proof of removal: a tab of 10 that loses 3 must now hold 7.
    if (pictureCount(tab) != before - static_cast<int>(pictures.size()))
        refuse(Kind::Failed, "the pictures could not be removed from " + nameOf(tab));
}

// Called after texts were set: the dictionary is asked for its failure flag then, and a failure
// ends the operation before the caller goes on.
void requireTexts(const OpenedAlbum& opened, const char* what) {
    const TAlbum& album = opened.album();
    if (album.getPStrDict() != nullptr && album.getPStrDict()->hasFailed() != 0)
        refuse(Kind::Failed,
               std::string(what) + " could not be kept; " + opened.file() + " is left as it was");
}

// Letters without regard to case first, then the bytes, so that the order
// is total.
std::string sortKey(const std::string& text) {
    // Each character becomes its folded code point in four bytes, high byte first. "A" and "a"
    // both give 00 00 00 61, so they compare equal.
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        // The step is what decode reports as consumed; it must be at least 1 for the loop to end.
        i += casefold::decode(s + i, text.size() - i, c);
        const char32_t f = casefold::fold(c);
        // Big-endian code points keep their order as bytes.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(f >> shift));
    }
    return out;
}

}  // namespace

RemovedPictures removePictures(OpenedAlbum& opened, const RemovePictures& request) {
    opened.requireWritable();
    if (request.pictures.empty() && !request.missing) refuse(Kind::Usage, "no picture was named");
    TTab* tab = request.tab;
    std::vector<TItem*> pictures = inTabOrder(tab, request.pictures);
    if (request.missing) {
        // The named pictures go into a set and the list is built again from the tab. One that is
        // both named and missing is thus listed once, and tab order holds.
        const std::unordered_set<TItem*> named(pictures.begin(), pictures.end());
        pictures.clear();
        for (TItem* item : picturesOf(tab)) {
            std::error_code error;
            // Only a clear "not there" counts as gone. When the file system answers with an error,
            // such as a folder that may not be read, the picture stays.
            const bool gone = !fs::exists(pathOf(item), error) && !error;
            if (gone || named.count(item) != 0) pictures.push_back(item);
        }
    }
    RemovedPictures out;
    out.removed = static_cast<long long>(pictures.size());
    // Read while the picture is still on its tab.
    if (pictures.size() == 1) out.path = pathOf(pictures.front());
    takeOff(opened, tab, pictures);
    return out;
}

TransferredPictures transferPictures(OpenedAlbum& opened, const TransferPictures& request) {
    opened.requireWritable();
    if (request.pictures.empty()) refuse(Kind::Usage, "no picture was named");
    if (request.from == request.to)
        refuse(Kind::Usage, "the pictures are in " + nameOf(request.to) + " already");
    const std::vector<TItem*> pictures = inTabOrder(request.from, request.pictures);

    TAlbum& album = opened.album();
    TransferredPictures out;
    std::vector<TItem*> taken;
    {
        EngineMessages messages;
        // The target is the current tab only while the copies go in; the tab and item that were
        // current are put back afterwards.
        TTab* previous = album.getCurrentTab();
        TItem* previousItem = album.getCurrentItem();
        album.setCurrentTab(request.to);
        for (TItem* picture : pictures) {
            // The copy is owned here until the target is known to hold it, so a refused copy is
            // destroyed at the end of its turn.
            auto copy = std::make_unique<TItem>(0, picture, album.getPStrDict(),
                                                album.getPBagMngr(), request.to);
            // Both signs are needed: a nonzero answer from addItem and the copy found on the
            // target.
            if (album.addItem(0, copy.get(), nullptr) != 0 &&
                request.to->getCan()->indexOf(copy.get()) >= 0) {
                out.copies.push_back(copy.release());  // the target's now
                taken.push_back(picture);
            } else {
                out.refused.push_back(picture);
            }
        }
        album.setCurrentTab(previous);
        album.setCurrentItem(previousItem);
        out.messages = messages.take();
    }
    // Checked before anything leaves the source, so a text that could not be kept does not cost
    // the original.
    requireTexts(opened, "the pictures' texts");
    // Only pictures that arrived are taken off. Of three pictures with one refused, two leave the
    // source and the refused one stays.
    if (!request.keepSource) takeOff(opened, request.from, taken);
    return out;
}

void setPictureTexts(OpenedAlbum& opened, TItem* picture, const std::string* caption,
                     const std::string* keywords) {
    opened.requireWritable();
    // Both texts are prepared before either is set, so an exception from pictureText leaves the
    // picture as it was. Null means "leave it", while an empty text is a value and is set.
    const std::string text = caption != nullptr ? pictureText(*caption, "caption") : "";
    const std::string words = keywords != nullptr ? pictureText(*keywords, "keywords") : "";
    if (caption != nullptr) picture->setCaption(text.c_str());
    if (keywords != nullptr) picture->setKeywords(words.c_str());
    requireTexts(opened, caption != nullptr ? "the caption" : "the keywords");
    opened.album().modified(1);
}

SortedPictures sortPictures(OpenedAlbum& opened, TTab* tab, PictureOrder by) {
    opened.requireWritable();
    const std::vector<TItem*> before = picturesOf(tab);
    std::vector<std::pair<std::string, TItem*>> keyed;
    keyed.reserve(before.size());
    if (by == PictureOrder::Date) {
        // Dates are read from the files now (the album keeps none); a
        // picture without one goes last, in its old order.
        std::vector<std::string> paths;
        paths.reserve(before.size());
        for (TItem* item : before) paths.push_back(pathOf(item));
        // The infos are used by index, so there must be one for each path, in the same order.
        const std::vector<TPictureInfo> infos = readInfos(paths);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::string& taken = infos[i].taken;
            // The leading digit splits the pictures into two groups: every "0" key sorts before
            // "1". All undated pictures share the key "1" and so keep their order.
            keyed.emplace_back(taken.empty() ? std::string("1") : "0" + taken, before[i]);
        }
    } else {
        for (TItem* item : before) {
            const std::string text = by == PictureOrder::Path      ? pathOf(item)
                                     : by == PictureOrder::Caption ? captionOf(item)
                                                                   : fileNameOf(item);
            keyed.emplace_back(sortKey(text), item);
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each picture is exchanged into its place once.
    CAN* can = tab->getCan();
    SortedPictures out;
    out.count = static_cast<long long>(keyed.size());
    // Places before i are final. For C, A, B wanted as A, B, C: the first turn exchanges C and A,
    // giving A, C, B; the second exchanges C and B; the third finds C in place. A tab already in
    // order is not touched, and the album is not marked as modified.
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        WNDTHING* there = can->at(static_cast<int>(i));
        if (there == keyed[i].second) continue;
        can->exchange(0, there, keyed[i].second, 1);
        out.changed = true;
    }
    if (out.changed) opened.album().modified(1);
    return out;
}

}  // namespace ops
