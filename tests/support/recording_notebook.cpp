/*
 * Records calls made on the notebook and then passes them on to TAlbumView, so a test can check
 * what an album asked for while the view still behaves as usual. Each override turns its arguments
 * into text with describe and hands them to record, which appends one Call; entries, log and count
 * read that list back in call order. Recording comes first, so the text shows the objects as they
 * were before the view acted, and calls nested inside the view follow their cause.
 */
#include "support/recording_notebook.h"

#include "album/album.h"
#include "platform/objects/can.h"
#include "platform/objects/groupbase.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/wndthing.h"

std::string RecordingNotebook::describe(const WNDTHING* thing) {
    if (thing == nullptr) return "null";
    char buffer[kPathCapacity] = {};
    // Contents things are identified by their title, other kinds by their name.
    if (thing->getKind() == kKindContents) {
        thing->getTitle(buffer, sizeof buffer);
    } else {
        thing->getName(buffer, sizeof buffer);
    }
    return buffer;
}

// The two containers a test cares about are recognised by address, which works only once album_ is
// set. Others, and these too without an album, appear by size, such as can(3).
std::string RecordingNotebook::describe(const CAN* can) const {
    if (can == nullptr) return "null";
    if (album_ != nullptr) {
        if (can == album_->getTOCCan()) return "contents";
        if (can == album_->getCurrentTabCan()) return "tabs";
    }
    return "can(" + std::to_string(can->count()) + ")";
}

void RecordingNotebook::record(std::string name, std::vector<std::string> args,
                               std::vector<const void*> ptrs, std::vector<int> ints) {
    Call call;
    // The text is built before name and the lists are moved into the call. A tab A added with
    // quiet 1 gives addTab(A,1), without blanks.
    call.text = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) call.text += ",";
        call.text += args[i];
    }
    call.text += ")";
    call.name = std::move(name);
    // Bare addresses, kept for comparing identity; they do not keep the objects alive.
    call.ptrs = std::move(ptrs);
    call.ints = std::move(ints);
    calls_.push_back(std::move(call));
}

std::vector<std::string> RecordingNotebook::entries() const {
    std::vector<std::string> out;
    out.reserve(calls_.size());
    for (const Call& call : calls_) out.push_back(call.text);
    return out;
}

std::string RecordingNotebook::log(const std::string& separator) const {
    std::string out;
    for (const Call& call : calls_) {
        // A recorded text contains at least a name and brackets, so an empty out means the first
        // call and needs no separator.
        if (!out.empty()) out += separator;
        out += call.text;
    }
    return out;
}

// The name must match whole: counting addT does not find addTab.
int RecordingNotebook::count(const std::string& name) const {
    int n = 0;
    for (const Call& call : calls_) n += call.name == name ? 1 : 0;
    return n;
}

void RecordingNotebook::reset() {
    // Resetting the view is itself recorded and does not clear the earlier calls.
    record("reset", {}, {}, {});
    TAlbumView::reset();
}

void RecordingNotebook::addTab(TTab* tab, int quiet) {
    record("addTab", {describe(tab), std::to_string(quiet)}, {tab}, {quiet});
    TAlbumView::addTab(tab, quiet);
}

void RecordingNotebook::showTab(TTab* tab) {
    record("showTab", {describe(tab)}, {tab}, {});
    TAlbumView::showTab(tab);
}

void RecordingNotebook::selectTab(TTab* tab, int flag) {
    record("selectTab", {describe(tab), std::to_string(flag)}, {tab}, {flag});
    TAlbumView::selectTab(tab, flag);
}

void RecordingNotebook::setTabs(CAN* tabs) {
    record("setTabs", {describe(tabs)}, {tabs}, {});
    TAlbumView::setTabs(tabs);
}

void RecordingNotebook::addThing(WNDTHING* thing) {
    record("addThing", {describe(thing)}, {thing}, {});
    TAlbumView::addThing(thing);
}

void RecordingNotebook::removeThing(CAN* container, int kind, CAN* pictures) {
    record("removeThing", {describe(container), std::to_string(kind), describe(pictures)},
           {container, pictures}, {kind});
    TAlbumView::removeThing(container, kind, pictures);
}

void RecordingNotebook::setCurrentItem(TItem* item) {
    record("setCurrentItem", {describe(item)}, {item}, {});
    TAlbumView::setCurrentItem(item);
}

void RecordingNotebook::selectItem(TItem* item) {
    record("selectItem", {describe(item)}, {item}, {});
    TAlbumView::selectItem(item);
}

int RecordingNotebook::pageCapacity(CAN* pictures, int ppiX, int ppiY, HDC dc) {
    // The device context goes only into the pointers, since its value would make the text differ
    // between runs.
    record("pageCapacity", {describe(pictures), std::to_string(ppiX), std::to_string(ppiY)},
           {pictures, dc}, {ppiX, ppiY});
    return TAlbumView::pageCapacity(pictures, ppiX, ppiY, dc);
}

void RecordingNotebook::printPage(TPrinter* printer, int remaining, int page, int total,
                                  const char* heading, const char* footLine) {
    // The printer is likewise left out of the text, and missing heading or foot lines appear as
    // null.
    record("printPage",
           {std::to_string(remaining), std::to_string(page), std::to_string(total),
            heading != nullptr ? heading : "null", footLine != nullptr ? footLine : "null"},
           {printer}, {remaining, page, total});
    TAlbumView::printPage(printer, remaining, page, total, heading, footLine);
}
