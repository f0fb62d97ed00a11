// A category tab and its record: name, flags, id, current picture, then the
// picture container's record and the pictures.
#include "platform/objects/tab.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/casefold.h"
#include "platform/objects/item.h"
#include "platform/objects/picture_reader.h"
#include "platform/objects/strdict.h"
#include "platform/system/istream.h"

namespace {

// Moves a tab between memory and a stream, with the pictures in a CAN that the tab creates and
// destroys. The reading constructor checks the header before it fills the members, then
// readPictures hands the records to the thread's PictureReader or decodes them here in batches.
// write must produce the fields in the order the constructor takes them, and it counts the
// pictures first because the count and the current position precede the records.
constexpr std::uint16_t kTag = 0x4254;  // "TB"
constexpr std::size_t kBatch = 4096;    // pictures per transfer

std::uint16_t nextId() {
    static std::uint16_t last = 0;
    // After 65535 the increment wraps to 0 and the second one gives 1, so ids start to repeat from
    // there.
    if (++last == 0) ++last;  // 0 names no tab
    return last;
}

}  // namespace

TTab::TTab(HWND hwnd, const char* name, TStrDict* dict, TBagMngr* bags)
    : WNDTHING(hwnd, dict, bags), id_(nextId()), pictures_(new CAN(48)) {
    pictures_->setOwnerTab(this);
    setName(name);
}

// The base constructor takes its part of the stream first, matching the TGroupBase::write call
// that opens write. No new id is drawn: id_ stays 0 until the record supplies it.
TTab::TTab(IStream& stream, HWND hwnd, unsigned tabArg, TStrDict* dict, TBagMngr* bags)
    : WNDTHING(stream, hwnd, dict, bags), pictures_(new CAN(48)), tabArg_(tabArg) {
    pictures_->setOwnerTab(this);
    // The container already exists at this point, so every early return leaves the destructor
    // something valid to destroy.
    if (stream.bad()) return;
    auto damaged = [&] { stream.setFailed(); };
    // Tag, name length, at least the NUL, flags, id, current picture.
    if (stream.remaining() < 2 + 2 + 1 + 2 + 2 + 4) {
        damaged();
        return;
    }
    std::uint16_t tag = 0, length = 0;
    stream.readU16(tag).readU16(length);
    // The length includes the NUL, so 1 to 80 is accepted; the upper bound must hold before the
    // read into the fixed array below.
    if (stream.bad() || tag != kTag || length == 0 || length > kNameSize) {
        damaged();
        return;
    }
    char name[kNameSize] = {};
    stream.read(name, length);
    if (stream.bad() || name[length - 1] != '\0') {
        damaged();
        return;
    }
    // The whole zero-padded array is copied, and only once the terminator is confirmed, so later
    // strlen calls on name_ stay inside it.
    std::memcpy(name_, name, sizeof name_);
    std::uint32_t current = 0;
    stream.readU16(flags_).readU16(id_).readU32(current);
    if (stream.bad()) return;
    readPictures(stream, current);
}

void TTab::readPictures(IStream& stream, std::uint32_t current) {
    // This temporary only takes the container's record off the stream and yields its count; the
    // pictures themselves go into pictures_.
    CAN record(stream, 48);
    if (stream.bad()) return;
    const auto total = static_cast<std::size_t>(record.readCount());
    // Dividing the bytes left avoids the overflow a multiplication could have, and it bounds the
    // allocations below by what the stream can hold. current may equal total because it is
    // 1-based: with 3 pictures, 3 means index 2.
    if (total > stream.remaining() / TItem::kRecordSize || current > total) {
        stream.setFailed();
        return;
    }
    if (PictureReader* reader = PictureReader::current(); reader != nullptr && total != 0) {
        reader->read(stream, this, pictures_->appendRoom(total), 0, total, current);
        return;
    }
    pictures_->reserve(static_cast<int>(total));
    // Sized for the largest batch only: 10000 pictures pass through in runs of 4096, 4096 and
    // 1808.
    std::vector<unsigned char> buf(std::min(total, kBatch) * TItem::kRecordSize);
    std::uint32_t maxId = 0;
    const std::uint32_t folders = bags_ != nullptr ? bags_->folderCount() : 0;
    for (std::size_t done = 0; done < total;) {
        const std::size_t take = std::min(total - done, kBatch);
        stream.read(buf.data(), take * TItem::kRecordSize);
        // Pictures appended by earlier batches stay in pictures_ and go with the tab; currentItem_
        // is still null.
        if (stream.bad()) return;
        for (std::size_t k = 0; k < take; ++k) {
            TItem::Record r = TItem::decode(&buf[k * TItem::kRecordSize]);
            // TItem::valid, with the folder count asked once.
            if (bags_ != nullptr && r.folder >= folders) {
                stream.setFailed();
                return;
            }
            // Gathers the highest text id over all three fields, so that the dictionary is told
            // once after the loop.
            maxId = std::max({maxId, r.fileName, r.caption, r.keywords});
            pictures_->appendOwned(new TItem(r, hwnd_, dict_, bags_, this));
        }
        done += take;
    }
    if (dict_ != nullptr) dict_->expectId(maxId);
    if (current != 0) currentItem_ = static_cast<TItem*>(pictures_->at(int(current - 1)));
}

TTab::~TTab() {
    CAN::destroyAndFree(pictures_);
}

void TTab::setName(const char* name) {
    std::string_view text = name != nullptr ? name : "";
    // One byte is kept back for the NUL. The result can be below 79 when a character would
    // straddle the limit.
    const std::size_t n = casefold::cutOnBoundary(text, kNameSize - 1);
    if (n != 0) std::memcpy(name_, text.data(), n);
    // Since n is at most 79, this clears at least one byte, which ends the name and wipes what a
    // longer earlier name left.
    std::memset(name_ + n, 0, sizeof name_ - n);
}

char* TTab::getName(char* buffer, int length) const {
    return copyOut(buffer, length, name_, std::strlen(name_));
}

int TTab::hasName(const char* name) const {
    return name != nullptr && std::strcmp(name_, name) == 0 ? 1 : 0;
}

void TTab::setSelected(int selected) {
    if (selected)
        flags_ = static_cast<std::uint16_t>(flags_ | kSelectedFlag);
    else
        flags_ = static_cast<std::uint16_t>(flags_ & ~kSelectedFlag);
}

TItem* TTab::findKey(std::uint32_t key) const {
    return static_cast<TItem*>(pictures_->findKey(key));
}

void TTab::moveInto(TStrDict* dict, TBagMngr* bags) {
    for (int i = 0, n = pictures_->count(); i < n; ++i) {
        WNDTHING* thing = pictures_->at(i);
        // Things of other kinds are passed over and keep their own dictionary and bags.
        if (thing->getKind() == kKindPicture) static_cast<TItem*>(thing)->moveInto(dict, bags);
    }
    dict_ = dict;
    bags_ = bags;
    pictures_->forgetKeys();
}

void TTab::freeResources() {
    pictures_->freeResources();
}

// The tab the user brought forward carries the selected flag into the file.
void TTab::makeCurrent(int) {
    setSelected(1);
}

void TTab::update() {}

int TTab::write(IStream& stream) const {
    if (stream.bad()) return stream.bad();
    // Only pictures have records; the current one is named by its place
    // among them (0: none).
    const int total = pictures_->count();
    const bool onlyPictures = pictures_->holdsOnlyPictures();
    int pictures = 0;
    std::uint32_t current = 0;
    if (onlyPictures) {
        pictures = total;
        // -1 when absent: no current picture.
        if (currentItem_ != nullptr)
            current = static_cast<std::uint32_t>(pictures_->indexOf(currentItem_) + 1);
    } else {
        // Positions count pictures only: for a picture, a contents entry and then the current
        // picture, current becomes 2, not 3.
        for (int i = 0; i < total; ++i) {
            WNDTHING* thing = pictures_->at(i);
            if (thing->getKind() != kKindPicture) continue;
            ++pictures;
            if (thing == currentItem_) current = static_cast<std::uint32_t>(pictures);
        }
    }
    TGroupBase::write(stream);
    // "Cats" gives 5. A full name gives 80, the most the reading constructor accepts.
    const auto length = static_cast<std::uint16_t>(std::strlen(name_) + 1);
    stream.writeU16(kTag).writeU16(length);
    stream.write(name_, length);
    stream.writeU16(flags_).writeU16(id_).writeU32(current);
    // Writes the number of records that follow, not the container's count, which may include other
    // things.
    CAN::writeRecord(stream, pictures);

    if (onlyPictures) {
        // Encoded in place in the stream's buffer, a few kilobytes at a time
        // so that the buffer goes to the file nearly full.
        constexpr std::size_t kRun = 256;
        WNDTHING* const* all = pictures_->elements();
        const auto n = static_cast<std::size_t>(total);
        for (std::size_t done = 0; done < n && !stream.bad();) {
            const std::size_t take = std::min(n - done, kRun);
            unsigned char* out = stream.writeRoom(take * TItem::kRecordSize);
            // Without room nothing is encoded or committed; the caller gets the stream's state
            // from the return below.
            if (out == nullptr) break;
            for (std::size_t k = 0; k < take; ++k)
                static_cast<const TItem*>(all[done + k])->encode(out + k * TItem::kRecordSize);
            stream.commitWrite(take * TItem::kRecordSize);
            done += take;
        }
        return stream.bad();
    }

    // The size is a whole number of records, so fill meets it exactly. With no pictures the buffer
    // is empty, but the kind check then skips every element before it is used.
    std::vector<unsigned char> buf(std::min<std::size_t>(std::size_t(pictures), kBatch) *
                                   TItem::kRecordSize);
    std::size_t fill = 0;
    for (int i = 0; i < total && !stream.bad(); ++i) {
        WNDTHING* thing = pictures_->at(i);
        if (thing->getKind() != kKindPicture) continue;
        // Flushing happens only when another picture needs the space, so the last batch, even a
        // full one, is left for the write after the loop.
        if (fill == buf.size()) {
            stream.write(buf.data(), fill);
            fill = 0;
        }
        static_cast<const TItem*>(thing)->encode(&buf[fill]);
        fill += TItem::kRecordSize;
    }
    if (fill && !stream.bad()) stream.write(buf.data(), fill);
    return stream.bad();
}
