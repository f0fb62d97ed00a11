#include "cli/serve/served_album.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "album/album.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/serve/event_hub.h"
#include "frame/frame.h"
#include "group/group.h"
#include "ops/categories.h"
#include "ops/search.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"
#include "platform/system/winapi.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace serve {

namespace {

constexpr std::size_t kMaxText = 4095;

[[noreturn]] void refuse(int status, std::string message) {
    throw Refusal{status, std::move(message)};
}

void checkCategoryName(const std::string& name) {
    if (name.empty()) refuse(400, "a category name cannot be empty");
    if (!ops::validUtf8(name)) refuse(400, "the category name is not valid UTF-8");
    if (name.size() > std::size_t(TTab::kNameSize - 1))
        refuse(400, "the category name is longer than " + std::to_string(TTab::kNameSize - 1) +
                        " bytes");
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) refuse(400, "the category name holds a control character");
    }
}

void checkText(const std::string& text, const char* what) {
    if (!ops::validUtf8(text)) refuse(400, std::string("the ") + what + " is not valid UTF-8");
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            refuse(400, std::string("the ") + what + " holds a control character");
    }
    if (text.size() > kMaxText)
        refuse(400, std::string("the ") + what + " is longer than " + std::to_string(kMaxText) +
                        " bytes");
}

TItem* asPlace(TTOCItem* entry) {
    return reinterpret_cast<TItem*>(static_cast<WNDTHING*>(entry));
}

bool hasPictureExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto& known = cli::pictureExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

// The picture files of a folder, from its entries alone, in name order.
std::vector<std::string> pictureFiles(const fs::path& folder, bool recursive) {
    std::vector<std::string> found;
    std::error_code error;
    auto take = [&](const fs::directory_entry& entry) {
        std::error_code e;
        if (entry.is_regular_file(e) && hasPictureExtension(entry.path()))
            found.push_back(entry.path().string());
    };
    auto hidden = [](const fs::path& p) {
        const std::string name = p.filename().string();
        return !name.empty() && name[0] == '.';
    };
    if (recursive) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            error);
        if (error) refuse(400, "the folder cannot be read: " + error.message());
        for (fs::recursive_directory_iterator end; it != end; it.increment(error)) {
            if (error) refuse(400, "the folder cannot be read: " + error.message());
            if (hidden(it->path())) {
                if (it->is_directory(error)) it.disable_recursion_pending();
                continue;
            }
            take(*it);
        }
    } else {
        fs::directory_iterator it(folder, error);
        if (error) refuse(400, "the folder cannot be read: " + error.message());
        for (fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) refuse(400, "the folder cannot be read: " + error.message());
            if (!hidden(it->path())) take(*it);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The engine's one message, the duplicate-picture warning, is collected
// for the request under way.
thread_local std::vector<std::string>* collected = nullptr;

struct Collect {
    std::vector<std::string> messages;
    Collect() { collected = &messages; }
    ~Collect() { collected = nullptr; }
};

}  // namespace

void installMessageSink() {
    setMessageBoxSink([](HWND, const char* text, const char*, unsigned) {
        if (collected != nullptr && text != nullptr) collected->push_back(text);
        return IDOK;
    });
}

int httpStatus(ops::Kind kind) {
    switch (kind) {
        case ops::Kind::Usage:
        case ops::Kind::Invalid:
            return 400;
        case ops::Kind::NotFound:
            return 404;
        case ops::Kind::Conflict:
        case ops::Kind::ReadOnly:
            return 409;
        case ops::Kind::Failed:
            break;
    }
    return 500;
}

ServedAlbum::ServedAlbum(const std::string& file, EventHub& hub,
                         std::chrono::milliseconds saveDelay, std::chrono::milliseconds saveLatest)
    : file_(file), hub_(hub), view_(hub, ids_), saveDelay_(saveDelay), saveLatest_(saveLatest) {
    opened_ = std::make_unique<ops::OpenedAlbum>(file, ops::OpenedAlbum::Access::Browse, &view_);
    album_ = &opened_->album();
    ids_.setAlbum(album_);
    saver_ = std::thread([this] { saveLoop(); });
}

ServedAlbum::~ServedAlbum() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    saveWake_.notify_all();
    saver_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    if (dirty_) saveLocked();
    album_ = nullptr;
    opened_.reset();
}

// ---- helpers ----

std::vector<TTab*> ServedAlbum::tabs() const {
    std::vector<TTab*> out;
    CAN* can = album_->getGroup() != nullptr ? album_->getGroup()->getCan() : nullptr;
    if (can == nullptr) return out;
    for (int i = 0; i < can->count(); ++i) {
        if (auto* tab = dynamic_cast<TTab*>(can->at(i))) out.push_back(tab);
    }
    return out;
}

TTab* ServedAlbum::requireTab(int id) {
    TTab* tab = ids_.tab(id);
    if (tab == nullptr) refuse(404, "the album has no such category");
    return tab;
}

TItem* ServedAlbum::requirePicture(const std::string& id) {
    TItem* item = ids_.picture(id);
    if (item == nullptr) refuse(404, "the album has no such picture");
    return item;
}

TTOCItem* ServedAlbum::entryOf(const TTab* tab) const {
    CAN* toc = album_->getTOCCan();
    if (toc == nullptr) return nullptr;
    for (int i = 0; i < toc->count(); ++i) {
        WNDTHING* entry = toc->at(i);
        if (entry != nullptr && entry->getOwner() == tab) return dynamic_cast<TTOCItem*>(entry);
    }
    return nullptr;
}

json ServedAlbum::tabJson(TTab* tab) {
    if (tab == nullptr) return nullptr;
    return {{"id", ids_.tabId(tab)}, {"name", ops::nameOf(tab)}, {"count", ops::pictureCount(tab)}};
}

json ServedAlbum::pictureJson(TItem* item, bool withPath) {
    if (item == nullptr) return nullptr;
    json out = {{"id", ids_.pictureId(item)},
                {"name", ops::fileNameOf(item)},
                {"caption", ops::captionOf(item)},
                {"keywords", ops::keywordsOf(item)}};
    if (withPath) {
        out["path"] = ops::pathOf(item);
        out["tab"] = ids_.tabId(item->getOwner());
    }
    return out;
}

void ServedAlbum::edited(json what) {
    ids_.prune();
    const auto now = std::chrono::steady_clock::now();
    if (!dirty_) firstEdit_ = now;
    lastEdit_ = now;
    dirty_ = true;
    saveWake_.notify_all();
    what["host"] = what.value("host", "edited");
    hub_.publish(std::move(what));
}

// ---- saving ----

bool ServedAlbum::saveLocked() {
    try {
        opened_->save();
    } catch (const ops::Refusal& refusal) {
        // The edits stay in memory and unsaved: tried again a little later
        // and once more on the way out, never taken for saved.
        const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        firstEdit_ = lastEdit_ = retry;
        hub_.publish({{"host", "saveFailed"}, {"message", refusal.message}});
        return false;
    }
    dirty_ = false;
    ++saves_;
    hub_.publish({{"host", "saved"}, {"saves", saves_}});
    return true;
}

void ServedAlbum::saveLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (!dirty_) {
            saveWake_.wait(lock, [this] { return stopping_ || dirty_; });
            continue;
        }
        const auto due = std::max(std::min(lastEdit_ + saveDelay_, firstEdit_ + saveLatest_),
                                  std::min(lastEdit_, firstEdit_));
        if (std::chrono::steady_clock::now() < due) {
            saveWake_.wait_until(lock, due);
            continue;
        }
        saveLocked();
    }
}

bool ServedAlbum::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dirty_ ? saveLocked() : true;
}

int ServedAlbum::saves() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return saves_;
}

// ---- reading ----

json ServedAlbum::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    json list = json::array();
    int total = 0;
    for (TTab* tab : tabs()) {
        list.push_back(tabJson(tab));
        total += ops::pictureCount(tab);
    }
    json contents = json::array();
    if (CAN* toc = album_->getTOCCan()) {
        for (int i = 0; i < toc->count(); ++i) {
            auto* entry = dynamic_cast<TTOCItem*>(toc->at(i));
            if (entry == nullptr || ids_.tab(ids_.tabId(entry->getOwner())) == nullptr) continue;
            char line[TTab::kNameSize + 96];
            TTOCItem::formatLine(line, sizeof line, entry->title(),
                                 ops::pictureCount(entry->getOwner()));
            contents.push_back({{"tab", ids_.tabId(entry->getOwner())},
                                {"title", entry->title()},
                                {"count", ops::pictureCount(entry->getOwner())},
                                {"line", line}});
        }
    }
    TTab* current = album_->getCurrentTab();
    TItem* item = ops::currentPictureOf(*album_);
    return {{"file", file_},
            {"path", album_->getPath()},
            {"writable", opened_->readOnlyReason().empty()},
            {"readOnlyReason", opened_->readOnlyReason()},
            {"tabs", list},
            {"contents", contents},
            {"pictures", total},
            {"currentTab", current != nullptr ? json(ids_.tabId(current)) : json(nullptr)},
            {"currentPicture", item != nullptr ? json(ids_.pictureId(item)) : json(nullptr)},
            {"foundTab", album_->getFoundTab() != nullptr ? json(ids_.tabId(album_->getFoundTab()))
                                                          : json(nullptr)},
            {"event", hub_.last()},
            {"saves", saves_},
            {"unsaved", dirty_}};
}

json ServedAlbum::pictures(int id, int from, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* tab = requireTab(id);
    CAN* can = tab->getCan();
    const int total = can != nullptr ? can->count() : 0;
    if (from < 0) from = 0;
    if (count < 0) count = 0;
    if (count > 1000) count = 1000;
    json list = json::array();
    for (int i = from; i < total && i < from + count; ++i) {
        if (auto* item = dynamic_cast<TItem*>(can->at(i))) list.push_back(pictureJson(item, false));
    }
    return {{"tab", id}, {"total", total}, {"from", from}, {"pictures", list}};
}

json ServedAlbum::picture(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    TItem* item = requirePicture(id);
    json out = pictureJson(item, true);
    out["index"] = item->getOwner()->getCan()->indexOf(item);
    return out;
}

std::string ServedAlbum::picturePath(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ops::pathOf(requirePicture(id));
}

json ServedAlbum::select(int id, const std::string& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* tab = requireTab(id);
    TItem* item = picture.empty() ? nullptr : requirePicture(picture);
    if (item != nullptr && item->getOwner() != tab) refuse(400, "the picture is not on that tab");
    album_->setCurrentTab(tab);
    album_->setCurrentItem(item);
    if (item != nullptr) tab->setCurrentItem(item);
    return {{"tab", id}, {"picture", picture}};
}

// ---- categories ----

json ServedAlbum::addCategory(const std::string& name, int before) {
    checkCategoryName(name);
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TTab* beforeTab = before != 0 ? requireTab(before) : nullptr;
    if (album_->isDupCategory(name.c_str()) != 0)
        refuse(409, "the album already has a category named \"" + name +
                        "\" (category names ignore letter case)");
    auto tab =
        std::make_unique<TTab>(0, name.c_str(), album_->getPStrDict(), album_->getPBagMngr());
    int accepted = 0;
    if (beforeTab != nullptr) {
        TTOCItem* entry = entryOf(beforeTab);
        if (entry == nullptr) refuse(500, "the category has no contents entry");
        accepted = album_->addTab(tab.get(), asPlace(entry), 1);
    } else {
        accepted = album_->addNewTab(tab.get(), nullptr, 0);
    }
    if (accepted == 0) refuse(409, "the album already has a category named \"" + name + "\"");
    TTab* added = tab.release();
    json out = tabJson(added);
    edited({{"host", "categoryAdded"}, {"tab", out}});
    return out;
}

json ServedAlbum::renameCategory(int id, const std::string& name) {
    checkCategoryName(name);
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TTab* tab = requireTab(id);
    for (TTab* other : tabs()) {
        if (other != tab && ops::sameIgnoringCase(ops::nameOf(other), name))
            refuse(409, "the album already has a category named \"" + ops::nameOf(other) +
                            "\" (category names ignore letter case)");
    }
    tab->setName(name.c_str());
    // A renamed result tab is an ordinary category from now on.
    album_->tabModified(tab);
    album_->createTOC(0);
    album_->modified(1);
    json out = tabJson(tab);
    edited({{"host", "categoryRenamed"}, {"tab", out}});
    return out;
}

json ServedAlbum::removeCategory(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TTab* tab = requireTab(id);
    const std::string name = ops::nameOf(tab);
    if (TTOCItem* entry = entryOf(tab); entry != nullptr) {
        view_.setTarget(entry);
        if (album_->removeItem(0, static_cast<WNDTHING*>(entry), 0) != 1)
            refuse(500, "the category " + name + " could not be removed");
    } else {
        album_->removeTab(tab);
    }
    edited({{"host", "categoryRemoved"}, {"tab", id}, {"name", name}});
    return {{"removed", id}};
}

json ServedAlbum::sortCategories() {
    std::lock_guard<std::mutex> lock(mutex_);
    const ops::SortedCategories sorted = ops::sortCategories(*opened_);
    if (sorted.changed) edited({{"host", "categoriesSorted"}});
    return {{"changed", sorted.changed}};
}

json ServedAlbum::moveCategory(int id, int beforeId) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TTab* moving = requireTab(id);
    TTab* target = beforeId != 0 ? requireTab(beforeId) : nullptr;
    if (moving == target) return {{"changed", false}};
    CAN* can = album_->getCurrentTabCan();
    int from = can->indexOf(moving);
    const int to = target != nullptr ? can->indexOf(target) : can->count();
    const int place = from < to ? to - 1 : to;
    if (from == place) return {{"changed", false}};
    // The contents reorder tabs two at a time: the tab steps along its
    // neighbours until it stands where it should.
    while (from != place) {
        const int next = from < place ? from + 1 : from - 1;
        auto* neighbour = dynamic_cast<TTab*>(can->at(next));
        TTOCItem* a = entryOf(moving);
        TTOCItem* b = entryOf(neighbour);
        if (a == nullptr || b == nullptr) refuse(500, "a category has no contents entry");
        album_->shuffleObjects(0, a, b);
        if (can->indexOf(moving) != next) refuse(500, "the category could not be moved");
        from = next;
    }
    album_->createTOC(0);
    edited({{"host", "categoryMoved"}, {"tab", id}, {"before", beforeId}});
    return {{"changed", true}};
}

// ---- pictures ----

json ServedAlbum::addFolder(int id, const std::string& folder, bool recursive) {
    if (folder.empty()) refuse(400, "no folder was named");
    if (!ops::validUtf8(folder)) refuse(400, "the folder is not valid UTF-8");
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TTab* tab = requireTab(id);
    const std::string path = ops::absolutePath(folder);
    std::error_code error;
    if (!fs::is_directory(path, error)) refuse(400, folder + " is not a folder");
    const std::vector<std::string> files = pictureFiles(path, recursive);
    for (const std::string& f : files) {
        if (f.size() >= std::size_t(kPathCapacity)) refuse(400, f + " is too long a path");
    }
    Collect warnings;
    TTab* previous = album_->getCurrentTab();
    TItem* previousItem = album_->getCurrentItem();
    album_->setCurrentTab(tab);
    int added = 0, refused = 0;
    for (const std::string& f : files) {
        auto item = std::make_unique<TItem>(0, f.c_str(), "", "", album_->getPStrDict(),
                                            album_->getPBagMngr());
        if (album_->addItem(0, item.get(), nullptr) != 0 &&
            tab->getCan()->indexOf(item.get()) >= 0) {
            item.release();
            ++added;
        } else {
            ++refused;
        }
    }
    if (previous != nullptr && ids_.tab(ids_.tabId(previous)) != nullptr) {
        album_->setCurrentTab(previous);
        album_->setCurrentItem(previousItem);
    }
    if (added > 0) edited({{"host", "picturesAdded"}, {"tab", tabJson(tab)}, {"added", added}});
    return {{"added", added},
            {"refused", refused},
            {"found", int(files.size())},
            {"tab", tabJson(tab)},
            {"messages", warnings.messages}};
}

json ServedAlbum::removePicture(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TItem* item = requirePicture(id);
    TTab* tab = item->getOwner();
    const int before = ops::pictureCount(tab);
    view_.setTarget(item);
    album_->removeItem(0, item, 0);
    if (ops::pictureCount(tab) != before - 1) refuse(500, "the picture could not be removed");
    edited({{"host", "pictureRemoved"}, {"picture", id}, {"tab", tabJson(tab)}});
    return {{"removed", id}};
}

json ServedAlbum::movePicture(const std::string& id, int tabId) {
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TItem* item = requirePicture(id);
    TTab* to = requireTab(tabId);
    TTab* from = item->getOwner();
    if (from == to) return {{"moved", false}};
    Collect warnings;
    // The copy goes in first: a picture the other category holds already
    // stays where it is.
    auto copy = std::make_unique<TItem>(0, item, album_->getPStrDict(), album_->getPBagMngr(), to);
    TTab* previous = album_->getCurrentTab();
    album_->setCurrentTab(to);
    const int accepted = album_->addItem(0, copy.get(), nullptr);
    album_->setCurrentTab(previous);
    if (accepted == 0 || to->getCan()->indexOf(copy.get()) < 0) {
        album_->modified(1);
        refuse(409, warnings.messages.empty() ? "the picture could not be moved"
                                              : warnings.messages.front());
    }
    TItem* moved = copy.release();
    view_.setTarget(item);
    album_->removeItem(0, item, 0);
    json out = pictureJson(moved, true);
    edited(
        {{"host", "pictureMoved"}, {"picture", out}, {"from", tabJson(from)}, {"to", tabJson(to)}});
    return out;
}

json ServedAlbum::setTexts(const std::string& id, const std::string* caption,
                           const std::string* keywords) {
    if (caption != nullptr) checkText(*caption, "caption");
    if (keywords != nullptr) checkText(*keywords, "keywords");
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    TItem* item = requirePicture(id);
    if (caption != nullptr) item->setCaption(caption->c_str());
    if (keywords != nullptr) item->setKeywords(keywords->c_str());
    if (album_->getPStrDict() != nullptr && album_->getPStrDict()->hasFailed() != 0)
        refuse(500, "the text could not be kept");
    album_->modified(1);
    json out = pictureJson(item, true);
    edited({{"host", "pictureEdited"}, {"picture", out}});
    return out;
}

// ---- search, checks, print, merge ----

json ServedAlbum::findAll(const std::string& text) {
    ops::FindRequest request;
    request.text = text;
    request.listMatches = false;
    ops::checkFind(request);
    std::lock_guard<std::mutex> lock(mutex_);
    // The result tab is kept with the album, as the user sees it; a
    // read-only album shows it until the server stops.
    request.keep = opened_->readOnlyReason().empty();
    const ops::FoundPictures found = ops::findPictures(*opened_, request);
    if (found.count == 0) return {{"count", 0}, {"tab", nullptr}};
    json tab = tabJson(found.found);
    if (found.kept) {
        edited({{"host", "found"}, {"tab", tab}, {"count", found.count}});
    } else {
        ids_.prune();
        hub_.publish({{"host", "found"}, {"tab", tab}, {"count", found.count}});
    }
    return {{"count", found.count}, {"tab", tab}};
}

json ServedAlbum::findNext(const std::string& text) {
    const ops::NextRequest request{text, {}};
    ops::checkNext(request);
    std::lock_guard<std::mutex> lock(mutex_);
    // From the shown category's own picture, as album next starts.
    const ops::NextMatch match = ops::findNext(*opened_, request);
    if (match.picture == nullptr) return {{"picture", nullptr}};
    // Find-next leaves the showing to the host.
    view_.showTab(match.category);
    view_.setCurrentItem(match.picture);
    json out = pictureJson(match.picture, true);
    out["index"] = match.picture->getOwner()->getCan()->indexOf(match.picture);
    return {{"picture", out}};
}

json ServedAlbum::checkMissing() {
    std::lock_guard<std::mutex> lock(mutex_);
    json missing = json::array();
    int total = 0;
    std::unordered_map<std::string, bool> present;
    for (TTab* tab : tabs()) {
        CAN* can = tab->getCan();
        for (int i = 0; can != nullptr && i < can->count(); ++i) {
            auto* item = dynamic_cast<TItem*>(can->at(i));
            if (item == nullptr) continue;
            ++total;
            const std::string path = ops::pathOf(item);
            auto [it, fresh] = present.try_emplace(path, false);
            if (fresh) {
                std::error_code error;
                it->second = fs::is_regular_file(path, error);
            }
            if (!it->second)
                missing.push_back({{"id", ids_.pictureId(item)},
                                   {"tab", ids_.tabId(tab)},
                                   {"category", ops::nameOf(tab)},
                                   {"path", path}});
        }
    }
    return {{"pictures", total}, {"missing", missing}};
}

std::string ServedAlbum::print(const std::string& paperName) {
    TPdfPrinter::Paper paper;
    if (!TPdfPrinter::paperFromName(paperName.c_str(), paper))
        refuse(400, "the paper is neither a4 nor letter");
    char pattern[] = "/tmp/album-serve-print-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) refuse(500, "no file could be made for the PDF");
    ::close(fd);
    const std::string pdf = pattern;
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{pdf};

    std::lock_guard<std::mutex> lock(mutex_);
    CAN* categories = album_->getCurrentTabCan();
    int printed = 0;
    {
        TPdfPrinter printer(pdf, paper);
        if (!printer.ok()) refuse(500, "the PDF could not be created");
        TMetrDlg meter(nullptr, 0, album_->getPath(), "Printing", 1);
        printed = album_->print(&printer, categories, categories, 0, 0, 1, 1, &meter, libModule, 0);
        meter.close();
        if (!printer.close()) refuse(500, "the PDF could not be written");
    }
    if (printed == 0) refuse(500, "the album could not be printed");
    std::ifstream in(pdf, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

json ServedAlbum::merge(const std::string& otherFile) {
    if (otherFile.empty()) refuse(400, "no album to merge was named");
    std::lock_guard<std::mutex> lock(mutex_);
    opened_->requireWritable();
    const std::string otherPath = ops::albumPath(otherFile);
    if (ops::sameFile(otherPath, album_->getPath()))
        refuse(400, otherFile + " is this album itself");
    TAlbumView otherView;
    auto other = std::make_unique<TAlbum>(&otherView, otherPath.c_str());
    otherView.setAlbum(other.get());
    // Only read, as `album merge` reads its sources: others may read it
    // meanwhile, no writer takes it, and a reader's hold is never waited on.
    other->setReadOnlyOpen(1);
    const int code = other->initialize(0, 0, 0);
    if (code != kAlbumOk) refuse(400, ops::openFailure(code, *other, otherFile));
    const int before = album_->getNumberImages();
    TMetrDlg meter(nullptr, 0, other->getPath(), "Merging", 1);
    const int merged = album_->merge(other.get(), 0, &meter, 0);
    meter.close();
    other.reset();
    album_->createTOC(0);
    if (merged == 0) refuse(500, "the album could not be merged");
    album_->modified(1);
    const int added = album_->getNumberImages() - before;
    edited({{"host", "merged"}, {"added", added}});
    return {{"added", added}, {"pictures", album_->getNumberImages()}};
}

}  // namespace serve
