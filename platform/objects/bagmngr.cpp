// The table of picture folders and the keys that name pictures.
#include "platform/objects/bagmngr.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/objects/casefold.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/system/istream.h"
#include "platform/system/largebuffer.h"
#include "platform/system/winapi.h"

namespace {

constexpr std::uint32_t kMagic = 0x53474142;  // "BAGS"
constexpr std::size_t kMaxFolder = kPathCapacity - 1;

// A file name found in one folder only (the usual case) is its own key:
// the name's id with the top bit set, looked up in an array by that id,
// where new pictures' names lie side by side. Names met in a second folder
// take keys from the pair table, below the top bit.
constexpr std::uint32_t kNameKeyBit = 0x80000000u;
constexpr std::uint32_t kNameKeys = 1u << 30;  // names beyond go to the table
constexpr std::uint32_t kNoFolder = 0xFFFFFFFFu;
// One entry per text of the dictionary: megabytes in a large album.
using NameFolders = std::vector<std::uint32_t, largebuffer::Allocator<std::uint32_t>>;

// Keys of the pairs of names met in more than one folder: open addressing
// with linear probing, so that many pictures cost no allocation each.
class PairKeys {
public:
    // The key of (folder, name), made from `next` (and `next` moved on)
    // when the pair is new.
    std::uint32_t keyOf(std::uint32_t folder, std::uint32_t name, std::uint32_t& next) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = home(folder, name);; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.key == 0) {
                s = Slot{folder, name, next++};
                ++used_;
                return s.key;
            }
            if (s.folder == folder && s.name == name) return s.key;
        }
    }

private:
    struct Slot {
        std::uint32_t folder = 0;
        std::uint32_t name = 0;
        std::uint32_t key = 0;  // 0: empty
    };
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::size_t mask_ = 0;
    int shift_ = 64;

    std::size_t home(std::uint32_t folder, std::uint32_t name) const {
        const std::uint64_t pair = std::uint64_t(folder) << 32 | name;
        return static_cast<std::size_t>((pair * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        const std::size_t size = old.empty() ? 64 : old.size() * 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        shift_ = 64 - __builtin_ctzll(size);
        for (const Slot& s : old) {
            if (s.key == 0) continue;
            std::size_t i = home(s.folder, s.name);
            while (slots_[i].key != 0) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct TBagMngr::Impl {
    TAlbum* album = nullptr;
    TStrDict* dict = nullptr;
    std::vector<std::string> folders;
    // canonical[id]: the first folder with the same text; keys use it, so
    // folders that resetPaths made equal give equal keys.
    std::vector<std::uint32_t> canonical;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> byText;
    // folderOfName[name]: the first (canonical) folder keyOf met the name
    // in during this key generation, kNoFolder before.
    NameFolders folderOfName;
    PairKeys pairs;
    std::uint32_t nextKey = 1;
    std::uint32_t generation = 1;
    // internFolderFrom(): our ids of the folders of the bag manager of
    // serial fromSerial in its generation fromGeneration, made in our
    // generation fromOwnGeneration (kNoFolder: not known yet).
    std::uint64_t serial = 0;
    std::vector<std::uint32_t> fromIds;
    std::uint64_t fromSerial = 0;
    std::uint32_t fromGeneration = 0;
    std::uint32_t fromOwnGeneration = 0;
    bool merging = false;

    void reindex() {
        byText.clear();
        canonical.resize(folders.size());
        for (std::uint32_t id = 0; id < folders.size(); ++id) {
            auto [it, added] = byText.emplace(folders[id], id);
            canonical[id] = it->second;
        }
    }
};

TBagMngr::TBagMngr(TAlbum* album, TStrDict* dict) : impl_(std::make_unique<Impl>()) {
    static std::atomic<std::uint64_t> serials{0};
    impl_->serial = ++serials;
    impl_->album = album;
    impl_->dict = dict;
}

TBagMngr::TBagMngr(IStream& stream, TAlbum* album, TStrDict* dict) : TBagMngr(album, dict) {
    Impl& b = *impl_;
    auto damaged = [&] {
        stream.setFailed();
        b.folders.clear();
        b.reindex();
    };
    if (stream.bad()) return;
    if (stream.remaining() < 8) {
        damaged();
        return;
    }
    std::uint32_t magic = 0, count = 0;
    stream.readU32(magic).readU32(count);
    if (stream.bad() || magic != kMagic) {
        damaged();
        return;
    }
    // Every folder costs at least its two-byte length.
    if (count > stream.remaining() / 2) {
        damaged();
        return;
    }
    b.folders.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t len = 0;
        stream.readU16(len);
        if (stream.bad() || len > kMaxFolder || len > stream.remaining()) {
            damaged();
            return;
        }
        std::string text(len, '\0');
        if (len) stream.read(text.data(), len);
        if (stream.bad() || text.find('\0') != std::string::npos) {
            damaged();
            return;
        }
        b.folders.push_back(std::move(text));
    }
    b.reindex();
}

TBagMngr::~TBagMngr() = default;

int TBagMngr::write(IStream& stream) {
    const Impl& b = *impl_;
    if (stream.bad()) return 0;
    stream.writeU32(kMagic).writeU32(static_cast<std::uint32_t>(b.folders.size()));
    for (const std::string& f : b.folders) {
        stream.writeU16(static_cast<std::uint16_t>(f.size()));
        if (!f.empty()) stream.write(f.data(), f.size());
    }
    return stream.bad() ? 0 : 1;
}

namespace {

// The separator to put between a new path and what follows: the new
// path's own kind, else the folder's.
char separatorOf(std::string_view folder, std::string_view newPath) {
    for (std::size_t i = newPath.size(); i > 0; --i)
        if (casefold::isSeparator(newPath[i - 1])) return newPath[i - 1];
    if (!folder.empty() && casefold::isSeparator(folder.back())) return folder.back();
    return '/';
}

// When `prefix` matches the start of `folder` with letter case counting
// ('/' and backslash count as one separator), the bytes it covers;
// std::string_view::npos otherwise.
std::size_t matchExactPrefix(std::string_view folder, std::string_view prefix) {
    if (prefix.size() > folder.size()) return std::string_view::npos;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const bool same = casefold::isSeparator(prefix[i]) ? casefold::isSeparator(folder[i])
                                                           : prefix[i] == folder[i];
        if (!same) return std::string_view::npos;
    }
    return prefix.size();
}

// Whether `folder` lies at or below `old`; `rest` is what follows it.
bool under(std::string_view folder, std::string_view old, bool exact, std::string_view& rest) {
    const std::size_t m =
        exact ? matchExactPrefix(folder, old) : casefold::matchPathPrefix(folder, old);
    if (m == std::string_view::npos) return false;
    // Only whole names: C:\OLD covers C:\OLD\SUB, not C:\OLDER.
    const bool boundary = m == folder.size() || casefold::isSeparator(folder[m]) ||
                          casefold::isSeparator(folder[m - 1]);
    if (!boundary) return false;
    rest = folder.substr(m);
    return true;
}

// The folder that `folder` becomes; false when it is left alone.
bool replaced(const std::string& folder, const char* oldPath, bool exact, std::string_view newPath,
              std::string& out) {
    std::string_view rest;
    if (oldPath != nullptr) {
        std::string_view old(oldPath);
        if (old.empty()) {
            if (!folder.empty()) return false;
        } else if (!under(folder, old, exact, rest)) {
            return false;
        }
    }
    out.assign(newPath);
    if (out.empty()) {
        // Nothing in front: the rest becomes relative.
        while (!rest.empty() && casefold::isSeparator(rest.front())) rest.remove_prefix(1);
        out.append(rest);
    } else {
        bool endsSep = casefold::isSeparator(out.back());
        bool restSep = !rest.empty() && casefold::isSeparator(rest.front());
        if (endsSep && restSep) rest.remove_prefix(1);
        // A folder text ends in a separator, so that the file name follows.
        if (!endsSep && !restSep) out.push_back(separatorOf(folder, newPath));
        out.append(rest);
    }
    return true;
}

}  // namespace

int TBagMngr::resetPaths(const char* oldPath, const char* newPath,
                         const std::function<bool()>& accept) {
    Impl& b = *impl_;
    if (newPath == nullptr) return 0;
    // Where letter case counts, /data/pics and /data/Pics are two folders:
    // relocating one must leave the other alone.
    bool exact = true;
    if (oldPath != nullptr && oldPath[0] != '\0') {
        std::string_view rest;
        exact = std::any_of(b.folders.begin(), b.folders.end(),
                            [&](const std::string& f) { return under(f, oldPath, true, rest); });
    }
    std::vector<std::string> next(b.folders.size());
    int changed = 0;
    for (std::size_t i = 0; i < b.folders.size(); ++i) {
        if (!replaced(b.folders[i], oldPath, exact, newPath, next[i])) {
            next[i] = b.folders[i];
            continue;
        }
        // A change made only in part would leave the album half moved.
        if (next[i].size() > kMaxFolder) return kPathTooLong;
        if (next[i] != b.folders[i]) ++changed;
    }
    if (changed == 0) return 0;
    auto install = [&b](std::vector<std::string>& folders) {
        b.folders.swap(folders);
        b.reindex();
        ++b.generation;
        // Keys are made afresh in the new generation.
        NameFolders().swap(b.folderOfName);
        b.pairs = PairKeys();
    };
    install(next);
    if (accept && !accept()) {
        install(next);  // the folders as they were
        return kChangeRefused;
    }
    return changed;
}

int TBagMngr::resetPicturePath(TItem& item, const char* newPath) {
    Impl& b = *impl_;
    if (item.bags_ != this || item.dict_ == nullptr || newPath == nullptr) return 0;
    const std::string_view path(newPath);
    if (path.empty() || path.size() > kMaxFolder || casefold::isSeparator(path.back())) return 0;
    item.setPath(newPath);
    // The picture's key changes: indexes of keys must be rebuilt.
    ++b.generation;
    NameFolders().swap(b.folderOfName);
    b.pairs = PairKeys();
    return 1;
}

void TBagMngr::setMerging(int merging) {
    impl_->merging = merging != 0;
}

int TBagMngr::isMerging() const {
    return impl_->merging ? 1 : 0;
}

std::uint32_t TBagMngr::internFolder(std::string_view folder) {
    Impl& b = *impl_;
    folder = folder.substr(0, casefold::cutOnBoundary(folder, kMaxFolder));
    auto it = b.byText.find(folder);
    if (it != b.byText.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(b.folders.size());
    b.folders.emplace_back(folder);
    b.canonical.push_back(id);
    b.byText.emplace(b.folders.back(), id);
    return id;
}

std::uint32_t TBagMngr::internFolderFrom(const TBagMngr& source, std::uint32_t id) {
    Impl& b = *impl_;
    const Impl& from = *source.impl_;
    if (&source == this || id >= from.folders.size()) return internFolder(source.folderText(id));
    if (b.fromSerial != from.serial || b.fromGeneration != from.generation ||
        b.fromOwnGeneration != b.generation) {
        b.fromIds.assign(from.folders.size(), kNoFolder);
        b.fromSerial = from.serial;
        b.fromGeneration = from.generation;
        b.fromOwnGeneration = b.generation;
    } else if (id >= b.fromIds.size()) {
        b.fromIds.resize(from.folders.size(), kNoFolder);
    }
    if (b.fromIds[id] == kNoFolder) b.fromIds[id] = internFolder(from.folders[id]);
    return b.fromIds[id];
}

std::string_view TBagMngr::folderText(std::uint32_t id) const {
    const Impl& b = *impl_;
    return id < b.folders.size() ? std::string_view(b.folders[id]) : std::string_view();
}

std::uint32_t TBagMngr::folderCount() const {
    return static_cast<std::uint32_t>(impl_->folders.size());
}

std::uint32_t TBagMngr::canonicalFolder(std::uint32_t folder) const {
    const Impl& b = *impl_;
    return folder < b.canonical.size() ? b.canonical[folder] : folder;
}

std::uint32_t TBagMngr::keyOf(std::uint32_t folder, std::uint32_t fileName) {
    Impl& b = *impl_;
    const std::uint32_t canon = canonicalFolder(folder);
    if (fileName < kNameKeys && canon != kNoFolder) {
        if (fileName >= b.folderOfName.size()) {
            // Room for every name at once: the first keys after opening are
            // asked for in no order of names (a search's matches).
            const std::size_t names =
                b.dict != nullptr
                    ? std::min<std::size_t>(b.dict->count() + std::size_t(1), kNameKeys)
                    : 0;
            b.folderOfName.resize(
                std::max({std::size_t(fileName) + 1, b.folderOfName.size() * 2, names}), kNoFolder);
        }
        std::uint32_t& first = b.folderOfName[fileName];
        if (first == kNoFolder) first = canon;
        if (first == canon) return kNameKeyBit | fileName;
    }
    return b.pairs.keyOf(canon, fileName, b.nextKey);
}

std::uint32_t TBagMngr::keyGeneration() const {
    return impl_->generation;
}
