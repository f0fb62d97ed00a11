// The tab group: its tabs, the duplicate-name test, counting, and the group
// record in the album file.
#include "group/group.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/picture_reader.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"
#include "platform/system/winapi.h"

namespace {

constexpr int kGrowth = 48;
constexpr int kNameBuffer = 128;

// Copies at most size - 1 bytes of `text` into `out`, never splitting a
// UTF-8 sequence.
void copyCut(char* out, std::size_t size, const char* text) {
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > size - 1) {
        length = size - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    if (length > 0) std::memcpy(out, text, length);
    out[length] = '\0';
}

unsigned char asciiUpper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Whether `name` upper-cased equals `upper` (already upper-cased). Upper-
// casing maps each character on its own and keeps its byte length, so the
// two are compared character by character and the first difference
// settles it: ASCII directly, anything else by upper-casing that one
// character. lstrcmp answers 0 only for identical texts, so equal bytes
// are the same test.
bool sameUpper(const char* name, const std::string& upper) {
    const std::size_t n = std::strlen(name);
    if (n != upper.size()) return false;
    std::size_t i = 0;
    while (i < n) {
        const auto a = static_cast<unsigned char>(name[i]);
        if (a < 0x80) {
            if (asciiUpper(a) != static_cast<unsigned char>(upper[i])) return false;
            ++i;
            continue;
        }
        // One character: its lead byte and the continuation bytes after it
        // (a malformed run stays together, as the upper-casing leaves it).
        std::size_t j = i + 1;
        while (j < n && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80) ++j;
        std::string piece(name + i, j - i);
        AnsiUpper(piece.data());
        if (upper.compare(i, j - i, piece) != 0) return false;
        i = j;
    }
    return true;
}

}  // namespace

TGroup::TGroup(const char* name, int tag, int (*callback)(), HWND hwnd)
    : TGroupBase(0), tag_(tag), callback_(callback), hwnd_(hwnd) {
    copyCut(name_, sizeof name_, name);
    tabs_ = new (std::nothrow) CAN(kGrowth);
}

TGroup::TGroup(IStream& stream, HWND hwnd, unsigned tabArg, TStrDict* dict, TBagMngr* bags)
    : TGroupBase(stream), hwnd_(hwnd) {
    readRecord(stream, tabArg, dict, bags);
    // A record that stopped early still leaves a usable, empty group.
    if (tabs_ == nullptr) tabs_ = new (std::nothrow) CAN(kGrowth);
}

void TGroup::readRecord(IStream& stream, unsigned tabArg, TStrDict* dict, TBagMngr* bags) {
    std::uint16_t length = 0;
    stream.readU16(length);
    if (stream.bad()) return;
    if (length == 0 || length > kNameSize || length > stream.remaining()) {
        stream.setFailed();
        return;
    }
    char name[kNameSize] = {};
    stream.read(name, length);
    if (stream.bad()) return;
    if (std::memchr(name, '\0', length) == nullptr) {
        stream.setFailed();
        return;
    }
    std::memcpy(name_, name, sizeof name_);
    std::uint16_t tag = 0;
    stream.readU16(tag);
    if (stream.bad()) return;
    tag_ = static_cast<std::int16_t>(tag);

    tabs_ = new (std::nothrow) CAN(stream, kGrowth);
    if (tabs_ == nullptr) return;
    const int announced = tabs_->readCount();
    tabs_->clearReadCount();
    // A large album's pictures are made on several threads meanwhile.
    PictureReader reader(stream);
    for (int i = 0; i < announced && !stream.bad(); ++i) {
        TTab* tab = new (std::nothrow) TTab(stream, hwnd_, tabArg, dict, bags);
        if (tab == nullptr) continue;
        if (stream.bad()) {
            // A tab read in part is no tab of the album.
            reader.finish();
            delete tab;
            break;
        }
        tabs_->append(tab);
    }
    if (!reader.finish()) {
        stream.setFailed();
        // As one thread reads: the first tab with a damaged record, read
        // in part, is no tab of the album, and those after it are unread.
        for (int i = 0; i < tabs_->count(); ++i) {
            if (!reader.isDamaged(static_cast<TTab*>(tabs_->at(i)))) continue;
            while (tabs_->count() > i) delete tabs_->detach(tabs_->at(tabs_->count() - 1));
            break;
        }
    }
    for (int i = 0, n = tabs_->count(); i < n; ++i) {
        auto* tab = static_cast<TTab*>(tabs_->at(i));
        if (tab->isSelected()) selTab_ = tab;
        if (selItem_ == nullptr) {
            selItem_ = tab->getCurrentItem();
            if (selItem_ != nullptr) selItemTab_ = tab;
        }
    }
}

TGroup::~TGroup() {
    if (tabs_ != nullptr) {
        tabs_->flush();
        delete tabs_;
    }
}

void TGroup::freeResources() {
    if (tabs_ == nullptr) return;
    const int count = tabs_->count();
    for (int i = 0; i < count; ++i) {
        auto* tab = static_cast<TTab*>(tabs_->at(i));
        if (CAN* pictures = tab->getCan(); pictures != nullptr) pictures->freeResources();
    }
}

int TGroup::isDupCategory(const char* name) {
    if (name == nullptr || tabs_ == nullptr) return 0;
    std::string upper(name);
    AnsiUpper(upper.data());
    char tabName[kNameBuffer];
    const int count = tabs_->count();
    for (int i = 0; i < count; ++i) {
        tabs_->at(i)->getName(tabName, sizeof tabName);
        if (sameUpper(tabName, upper)) return 1;
    }
    return 0;
}

int TGroup::insert(WNDTHING* tab, WNDTHING* before, int checkDup, TMetrDlg*) {
    // Only tabs belong here, and each once: the record counts them and
    // destroying the group destroys each of them.
    if (tabs_ == nullptr || dynamic_cast<TTab*>(tab) == nullptr || tabs_->indexOf(tab) >= 0) {
        return 0;
    }
    if (checkDup != 0) {
        char name[kNameBuffer];
        tab->getName(name, sizeof name);
        if (isDupCategory(name) == 1) return 0;
    }
    tabs_->insert(tab, before);
    return 1;
}

WNDTHING* TGroup::remove(WNDTHING* tab) {
    if (tabs_ == nullptr) return nullptr;
    WNDTHING* following = tabs_->nextAfter(tab);
    tabs_->detach(tab);
    if (following == nullptr) following = tabs_->first();
    // What the record said is of no use once its tab has left.
    if (tab != nullptr && tab == selTab_) selTab_ = nullptr;
    if (tab != nullptr && tab == selItemTab_) {
        selItem_ = nullptr;
        selItemTab_ = nullptr;
    }
    return following;
}

void TGroup::invalidate(HWND hwnd, int all, int id) {
    if (tabs_ != nullptr) tabs_->invalidate(hwnd, all, id);
}

int TGroup::write(IStream& stream) {
    if (stream.bad()) return stream.bad();
    TGroupBase::write(stream);
    const std::size_t length = std::strlen(name_) + 1;
    stream.writeU16(static_cast<std::uint16_t>(length));
    stream.write(name_, length);
    stream.writeU16(static_cast<std::uint16_t>(static_cast<std::int16_t>(tag_)));
    if (stream.bad()) return stream.bad();
    if (tabs_ == nullptr) {
        CAN none(kGrowth);  // a group without tabs still writes a whole record
        none.write(stream);
        return stream.bad();
    }
    tabs_->write(stream);
    const int count = tabs_->count();
    for (int i = 0; i < count && !stream.bad(); ++i) {
        static_cast<TTab*>(tabs_->at(i))->write(stream);
    }
    return stream.bad();
}

int TGroup::getNumberItems(TTab* tab) {
    if (tabs_ == nullptr) return 0;
    int total = 0;
    const int count = tabs_->count();
    for (int i = 0; i < count; ++i) {
        auto* current = static_cast<TTab*>(tabs_->at(i));
        if (current == tab) break;
        if (CAN* pictures = current->getCan(); pictures != nullptr) total += pictures->count();
    }
    return total;
}
