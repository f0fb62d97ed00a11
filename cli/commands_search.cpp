// find and next: the album's find all and find next.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "album/album.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "frame/frame.h"
#include "ops/metadata.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

using nlohmann::json;

namespace cli {

namespace {

void checkSearchText(const std::string& text) {
    // The engine matches nothing for an empty text.
    if (text.empty()) fail("the search text is empty", kExitUsage);
}

// "CATEGORY/NAME", with the full path instead of the name when the name
// does not tell the picture apart; `next --from` reads it back.
std::string placeOf(Session& session, TTab* tab, TItem* item) {
    const std::string name = fileNameOf(item);
    TItem* byName = nullptr;
    try {
        byName = session.findPicture(tab, name);
    } catch (const ops::Refusal&) {  // more pictures carry that name
    }
    return nameOf(tab) + "/" + (byName == item ? name : pathOf(item));
}

// --from CATEGORY or CATEGORY/PICTURE. Category names may hold '/', so the
// longest name that is a category wins.
void parseFrom(Session& session, const std::string& from, TTab*& tab, TItem*& item) {
    if (TTab* whole = session.findCategory(from)) {
        tab = whole;
        item = nullptr;
        return;
    }
    for (std::size_t slash = from.rfind('/'); slash != std::string::npos && slash > 0;
         slash = from.rfind('/', slash - 1)) {
        TTab* category = session.findCategory(from.substr(0, slash));
        if (category == nullptr || slash + 1 >= from.size()) continue;
        tab = category;
        item = session.requirePicture(category, from.substr(slash + 1));
        return;
    }
    fail(session.file() + " has no category named " + quoted(from));
}

// Whether replacing `found`, the tab a search would replace, loses
// nothing: every picture on it stands on another category too, with the
// same caption and keywords, as a search leaves its copies. The file does
// not say who made a tab named "Found"; a user's own category of that name
// (from another program, or from before names were checked) fails this.
bool onlySearchCopies(Session& session, TTab* found) {
    std::unordered_multimap<std::uint32_t, TItem*> elsewhere;
    for (TTab* tab : session.tabs()) {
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

}  // namespace

int cmdFind(const std::string& file, const std::string& text, bool keep, bool replaceFound,
            bool asJson, const std::optional<TakenRange>& taken) {
    if (!taken) checkSearchText(text);
    if (taken && text.empty() && keep)
        fail("find --keep needs a search text; --taken alone lists the pictures of its dates",
             kExitUsage);
    Session session(file, keep ? Session::Access::Edit : Session::Access::Read);
    TAlbum& album = session.album();
    // The tab the search would replace.
    if (TTab* previous = album.getFoundTab(); keep && !replaceFound && previous != nullptr &&
                                              previous->hasName(loadText(kTextFound)) &&
                                              !onlySearchCopies(session, previous)) {
        fail(file + " has a category " + quoted(nameOf(previous)) + " of " +
             counted(pictureCount(previous), "picture", "pictures") +
             " that is not just an earlier search's result, and find --keep would replace it; "
             "rename it (album rename " +
             file + " Found NEW) or give --replace-found");
    }
    // The matches, each with the category it was first met in.
    std::vector<std::pair<TTab*, TItem*>> matches;
    TTab* found = nullptr;
    if (!text.empty()) {
        const int count = album.findAll(0, text.c_str());
        found = count > 0 ? album.getFoundTab() : nullptr;
        std::unordered_map<std::uint32_t, TTab*> origin;
        if (found != nullptr) {
            for (TTab* tab : session.tabs()) {
                if (tab == found || tab->getCan() == nullptr) continue;
                CAN* pictures = tab->getCan();
                const int n = pictures->count();
                for (int i = 0; i < n; ++i) {
                    if (auto* item = dynamic_cast<TItem*>(pictures->at(i)))
                        origin.try_emplace(item->getKey(), tab);
                }
            }
        }
        CAN* pictures = found != nullptr ? found->getCan() : nullptr;
        const int n = pictures != nullptr ? pictures->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(pictures->at(i));
            if (item == nullptr) continue;
            auto from = origin.find(item->getKey());
            matches.emplace_back(from != origin.end() ? from->second : found, item);
        }
    } else {
        // Every picture of the album once, as a search would gather it.
        std::unordered_map<std::string, bool> seen;
        for (TTab* tab : session.tabs()) {
            if (tab == album.getFoundTab() || tab->getCan() == nullptr) continue;
            CAN* pictures = tab->getCan();
            const int n = pictures->count();
            for (int i = 0; i < n; ++i) {
                auto* item = dynamic_cast<TItem*>(pictures->at(i));
                if (item != nullptr && seen.emplace(pathOf(item), true).second)
                    matches.emplace_back(tab, item);
            }
        }
    }
    if (taken) {
        // The dates are read now, from the files: the album keeps none.
        std::vector<std::string> paths;
        paths.reserve(matches.size());
        for (const auto& match : matches) paths.push_back(pathOf(match.second));
        const std::vector<TPictureInfo> infos = readInfos(paths);
        std::vector<std::pair<TTab*, TItem*>> inRange;
        std::vector<TItem*> outside;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (taken->holds(infos[i].taken)) {
                inRange.push_back(matches[i]);
            } else {
                outside.push_back(matches[i].second);
            }
        }
        // A kept search keeps only what it lists.
        if (found != nullptr && !outside.empty()) album.removePictures(0, found, outside, 0);
        matches = std::move(inRange);
        if (found != nullptr && matches.empty()) {
            album.removeTab(found);
            found = nullptr;
        }
    }
    if (found != nullptr && keep) session.save();

    const int count = static_cast<int>(matches.size());
    const std::string asked = text.empty() ? "" : quoted(text);
    // Written match by match: a large album matches millions.
    std::optional<JsonListWriter> list;
    if (asJson) {
        json head{
            {"file", file}, {"text", text}, {"count", count}, {"kept", found != nullptr && keep}};
        if (taken) head["taken"] = {{"from", taken->from}, {"to", taken->to}};
        list.emplace(head, "matches");
    }
    for (const auto& [tab, item] : matches) {
        const std::string category = nameOf(tab);
        const std::string path = pathOf(item);
        const std::string caption = captionOf(item);
        if (asJson) {
            list->add({{"category", category},
                       {"path", path},
                       {"name", fileNameOf(item)},
                       {"caption", caption},
                       {"keywords", keywordsOf(item)}});
        } else {
            result(category + ": " + path + (caption.empty() ? "" : "  " + caption));
        }
    }

    if (list) list->finish();
    const std::string range = taken ? " taken " + describe(*taken) : "";
    if (count == 0) {
        message("no picture of " + file + (text.empty() ? " was" : " matches " + asked) + range);
        return kExitProblem;
    }
    if (!asJson) {
        std::string line = std::to_string(count) + (count == 1 ? " picture" : " pictures");
        if (!text.empty()) line += (count == 1 ? " matches " : " match ") + asked;
        line += range;
        if (keep) line += "; kept on the tab " + nameOf(found) + " of " + file;
        result(line);
    }
    return kExitOk;
}

int cmdNext(const std::string& file, const std::string& text, const std::string& from,
            bool asJson) {
    checkSearchText(text);
    // The match becomes the album's current picture, so that the next run
    // steps on from it; an album that cannot be written is searched all
    // the same, from where it stands.
    std::unique_ptr<Session> session;
    std::string readOnly;
    try {
        session = std::make_unique<Session>(file, Session::Access::Edit);
    } catch (const ops::Refusal&) {
        session = std::make_unique<Session>(file, Session::Access::Read);
        readOnly = readOnlyReason(session->album(), file);
    }
    TAlbum& album = session->album();
    TTab* startTab = album.getCurrentTab();
    TItem* startItem = currentPictureOf(album);
    if (!from.empty()) parseFrom(*session, from, startTab, startItem);
    if (album.findNext(nullptr, nullptr, startItem, startTab, text.c_str()) == 0) {
        message("no picture of " + file + " matches " + quoted(text));
        return kExitProblem;
    }
    TTab* tab = album.getCurrentTab();
    TItem* item = album.getCurrentItem();
    bool kept = false;
    if (readOnly.empty()) {
        // The file names the current tab by its flag and each tab's current
        // picture by its place, and reading takes the first current picture
        // met for the album's: the tabs before the match's forget theirs.
        bool before = true;
        for (TTab* other : session->tabs()) {
            if (other == tab) {
                before = false;
            } else if (before) {
                other->setCurrentItem(nullptr);
            }
            other->setSelected(other == tab ? 1 : 0);
        }
        session->save();
        kept = true;
    }
    const std::string caption = captionOf(item);
    if (asJson) {
        resultJson({{"file", file},
                    {"text", text},
                    {"category", nameOf(tab)},
                    {"path", pathOf(item)},
                    {"name", fileNameOf(item)},
                    {"caption", caption},
                    {"keywords", keywordsOf(item)},
                    {"from", placeOf(*session, tab, item)},
                    {"kept", kept}});
    } else {
        result(nameOf(tab) + ": " + pathOf(item) + (caption.empty() ? "" : "  " + caption));
    }
    if (!kept && !readOnly.empty())
        message("warning: " + readOnly + "; the next search starts from the same place");
    return kExitOk;
}

}  // namespace cli
