// A picture: a folder of the bag manager, a file name, a caption and
// keywords of the dictionary. Nothing here is read from the dictionary until
// it is asked for.
#include "platform/objects/item.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/objects/bagmngr.h"
#include "platform/objects/casefold.h"
#include "platform/objects/picturepool.h"
#include "platform/objects/strdict.h"
#include "platform/system/istream.h"

namespace {

// Stores the low byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void putU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Appends as much of `text` as fits (on a character boundary) after the
// `used` bytes already in buffer; returns the new length.
std::size_t appendOut(char* buffer, std::size_t capacity, std::size_t used, std::string_view text) {
    // Needs used <= capacity, or the subtraction would wrap. The result keeps to that, so calls
    // can be chained.
    std::size_t n = casefold::cutOnBoundary(text, capacity - used);
    if (n != 0) std::memcpy(buffer + used, text.data(), n);
    return used + n;
}

}  // namespace

// Fills 20 bytes, five fields of four, in the order the stream constructor reads them. Changing
// the order on one side alone would make files unreadable.
void TItem::encode(unsigned char* bytes) const {
    putU32(bytes, static_cast<std::uint32_t>(reserved_));
    putU32(bytes + 4, folder_);
    putU32(bytes + 8, fileName_);
    putU32(bytes + 12, caption_);
    putU32(bytes + 16, keywords_);
}

bool TItem::valid(const Record& record, const TBagMngr* bags) {
    // Folder numbers count from 0, so with 3 folders 2 is the last one accepted. Only the folder
    // is checked here, and only when there is a bag manager to ask.
    return bags == nullptr || record.folder < bags->folderCount();
}

// The base constructor has to receive the dictionary and bag manager first, since the setters
// enter their texts there.
TItem::TItem(HWND hwnd, const char* path, const char* caption, const char* keywords, TStrDict* dict,
             TBagMngr* bags, TTab* owner)
    : WNDTHING(hwnd, dict, bags), owner_(owner) {
    setPath(path);
    setCaption(caption);
    setKeywords(keywords);
}

// Ids mean something only within their own store. With a shared dictionary or bag manager they are
// copied as numbers; otherwise the texts are entered in the new store and get ids from it. A null
// source leaves the picture without texts.
TItem::TItem(HWND hwnd, const TItem* source, TStrDict* dict, TBagMngr* bags, TTab* owner)
    : WNDTHING(hwnd, dict, bags), owner_(owner) {
    if (source == nullptr) return;
    reserved_ = source->reserved_;
    if (bags == source->bags_) {
        folder_ = source->folder_;
    } else if (bags != nullptr) {
        // A source without a bag manager has no folder to translate, so the empty folder is
        // entered to get a valid number.
        folder_ = source->bags_ != nullptr ? bags->internFolderFrom(*source->bags_, source->folder_)
                                           : bags->internFolder(std::string_view());
    }
    if (dict == source->dict_) {
        fileName_ = source->fileName_;
        caption_ = source->caption_;
        keywords_ = source->keywords_;
    } else if (dict != nullptr && source->dict_ != nullptr) {
        fileName_ = dict->addFrom(*source->dict_, source->fileName_);
        caption_ = dict->addFrom(*source->dict_, source->caption_);
        keywords_ = dict->addFrom(*source->dict_, source->keywords_);
    }
}

TItem::TItem(IStream& stream, HWND hwnd, TStrDict* dict, TBagMngr* bags, TTab* owner)
    : WNDTHING(stream, hwnd, dict, bags), owner_(owner) {
    Record r;
    // The base part was already taken from the stream by the base constructor, so the four reads
    // below start at the folder.
    r.base = static_cast<std::uint32_t>(reserved_);
    stream.readU32(r.folder).readU32(r.fileName).readU32(r.caption).readU32(r.keywords);
    if (stream.bad()) return;
    if (!valid(r, bags)) {
        // Failing the stream is how the damage reaches the reader, as a constructor returns
        // nothing. The fields are assigned only after this check.
        stream.setFailed();
        return;
    }
    folder_ = r.folder;
    fileName_ = r.fileName;
    caption_ = r.caption;
    keywords_ = r.keywords;
    // One call with the largest id covers all three: for 7, 12 and 9 it passes 12.
    if (dict != nullptr) dict->expectId(std::max({fileName_, caption_, keywords_}));
}

void* TItem::operator new(std::size_t size) {
    return picturepool::allocate(size);
}

void* TItem::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Turns the pool's exception into the null that a nothrow new must give; this function is
    // noexcept, so a bad_alloc leaving it would end the program.
    try {
        return picturepool::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void TItem::operator delete(void* p, std::size_t size) noexcept {
    picturepool::release(p, size);
}

// Must not touch the dictionary: an album may let go of its store before
// its pictures are destroyed.
TItem::~TItem() = default;

// Each id is translated while the old store's pointer is still in place, and only then is the
// pointer replaced. The old stores must therefore still be alive during the call.
void TItem::moveInto(TStrDict* dict, TBagMngr* bags) {
    if (bags != bags_) {
        if (bags == nullptr) {
            folder_ = 0;
        } else {
            folder_ = bags_ != nullptr ? bags->internFolderFrom(*bags_, folder_)
                                       : bags->internFolder(std::string_view());
        }
        bags_ = bags;
    }
    if (dict != dict_) {
        if (dict != nullptr && dict_ != nullptr) {
            fileName_ = dict->addFrom(*dict_, fileName_);
            caption_ = dict->addFrom(*dict_, caption_);
            keywords_ = dict->addFrom(*dict_, keywords_);
        } else {
            fileName_ = caption_ = keywords_ = 0;  // no texts to take along
        }
        dict_ = dict;
    }
    // A key of the old bag manager may equal a key of the new one.
    keyGeneration_ = 0;
}

void TItem::setPath(const char* path) {
    std::string_view p = path != nullptr ? path : "";
    // Cuts an overlong path on a character boundary before it is split, so folder and name
    // together stay below kPathCapacity.
    p = p.substr(0, casefold::cutOnBoundary(p, kPathCapacity - 1));
    std::size_t cut = 0;
    for (std::size_t i = p.size(); i > 0; --i) {
        if (casefold::isSeparator(p[i - 1])) {
            cut = i;
            break;
        }
    }
    folder_ = bags_ != nullptr ? bags_->internFolder(p.substr(0, cut)) : 0;
    fileName_ = dict_ != nullptr ? dict_->add(p.substr(cut)) : 0;
    // Marks the remembered key as out of date, since it was made from the old folder and name. The
    // caption and keywords play no part in it, so their setters leave it alone.
    keyGeneration_ = 0;
}

char* TItem::getName(char* buffer, int length) const {
    if (buffer == nullptr || length <= 0) return buffer;
    std::string_view name = dict_ != nullptr ? dict_->get(fileName_) : std::string_view();
    return copyOut(buffer, length, name.data(), name.size());
}

char* TItem::getFileName(char* buffer, int length) const {
    if (buffer == nullptr || length <= 0) return buffer;
    // One byte is held back for the closing zero, so buffer[used] is inside the buffer even when
    // the text fills it.
    const std::size_t capacity = std::size_t(length) - 1;
    std::size_t used = 0;
    const std::string_view folder = bags_ != nullptr ? bags_->folderText(folder_) : "";
    used = appendOut(buffer, capacity, used, folder);
    // A cut folder ends the text: its name must not follow a partial folder.
    if (used == folder.size() && dict_ != nullptr)
        used = appendOut(buffer, capacity, used, dict_->get(fileName_));
    buffer[used] = '\0';
    return buffer;
}

char* TItem::getCaption(char* buffer, int length) const {
    std::string_view t = dict_ != nullptr ? dict_->get(caption_) : std::string_view();
    return copyOut(buffer, length, t.data(), t.size());
}

char* TItem::getKeywords(char* buffer, int length) const {
    std::string_view t = dict_ != nullptr ? dict_->get(keywords_) : std::string_view();
    return copyOut(buffer, length, t.data(), t.size());
}

void TItem::setCaption(const char* caption) {
    caption_ = dict_ != nullptr && caption != nullptr ? dict_->add(caption) : 0;
}

void TItem::setKeywords(const char* keywords) {
    keywords_ = dict_ != nullptr && keywords != nullptr ? dict_->add(keywords) : 0;
}

// Fills only texts that are empty here and present in the source, so nothing already entered is
// overwritten. Returns whether anything changed.
bool TItem::fillTextsFrom(const TItem& source) {
    if (dict_ == nullptr || source.dict_ == nullptr) return false;
    auto fill = [&](std::uint32_t& own, std::uint32_t theirs) {
        if (!dict_->get(own).empty() || source.dict_->get(theirs).empty()) return false;
        own = source.dict_ == dict_ ? theirs : dict_->addFrom(*source.dict_, theirs);
        return true;
    };
    // Both calls run before the results are combined; joining them directly with || would skip the
    // keywords once a caption was filled.
    const bool caption = fill(caption_, source.caption_);
    const bool keywords = fill(keywords_, source.keywords_);
    return caption || keywords;
}

// The key is remembered along with the bag manager's key generation and worked out again when that
// has moved on. Without a bag manager the file name's id alone serves.
std::uint32_t TItem::getKey() const {
    if (bags_ == nullptr) return fileName_;
    const std::uint32_t generation = bags_->keyGeneration();
    if (keyGeneration_ != generation) {
        // The dictionary holds each text once, so the file name's id stands
        // for its text.
        key_ = bags_->keyOf(folder_, fileName_);
        keyGeneration_ = generation;
    }
    return key_;
}

std::uint64_t TItem::getPathId() const {
    if (bags_ == nullptr) return fileName_;
    // The folder takes the upper 32 bits and the name the lower: folder 3 and name 7 give
    // 0x300000007. The cast comes before the shift, which would otherwise lose the folder.
    return std::uint64_t(bags_->canonicalFolder(folder_)) << 32 | fileName_;
}

// The words may be spread over the four texts. With three words (all = 7), a caption giving 1 and
// keywords giving 4 make 5; a file name adding 2 completes it, and the folder is not asked.
int TItem::matches(const char* text) {
    const casefold::Words* words = foldedSearch(text);
    if (words == nullptr || dict_ == nullptr) return 0;
    const std::uint64_t all = words->all();
    // Captions and keywords are often shared, and folders always are: the
    // answers are remembered per text. File names are each a picture's own.
    std::uint64_t found = dict_->wordsIn(caption_, *words);
    if (found == all) return 1;
    found |= dict_->wordsIn(keywords_, *words);
    if (found == all) return 1;
    found |= casefold::wordsIn(dict_->get(fileName_), *words);
    if (found == all) return 1;
    if (bags_ != nullptr) found |= bags_->folderWords(folder_, *words);
    return found == all ? 1 : 0;
}

void TItem::prefetchCopy(TStrDict* dict) const {
    // Within the same dictionary a copy keeps its ids, so there is nothing to fetch.
    if (dict == nullptr || dict_ == nullptr || dict == dict_) return;
    dict->fetchFrom(*dict_, fileName_);
    dict->fetchFrom(*dict_, caption_);
    dict->fetchFrom(*dict_, keywords_);
}

void TItem::release(int) {}

void TItem::freeResources() {}

int TItem::write(IStream& stream) const {
    unsigned char bytes[kRecordSize];
    encode(bytes);
    // The record goes out in a single write, and the result tells whether the stream has failed by
    // then.
    stream.write(bytes, sizeof bytes);
    return stream.bad();
}
