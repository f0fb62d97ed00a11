// A picture: a file held through the bag manager, a caption and keywords
// held in the dictionary, and the tab that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "albumengine/export.h"
#include "platform/objects/wndthing.h"

class ALBUM_API TItem : public WNDTHING {
public:
    // The picture record: the base part and four ids, 32-bit little-endian.
    static constexpr int kRecordSize = 20;
    struct Record {
        std::uint32_t base = 0;
        std::uint32_t folder = 0;
        std::uint32_t fileName = 0;
        std::uint32_t caption = 0;
        std::uint32_t keywords = 0;
    };
    // Inline: the reader decodes millions of these.
    static Record decode(const unsigned char* bytes) {
        auto u32 = [](const unsigned char* p) {
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24;
        };
        return Record{u32(bytes), u32(bytes + 4), u32(bytes + 8), u32(bytes + 12), u32(bytes + 16)};
    }
    void encode(unsigned char* bytes) const;

    // A new picture for `path` (a full path; '/' and backslash both
    // separate). The owner may be set later (setOwner).
    TItem(HWND hwnd, const char* path, const char* caption, const char* keywords, TStrDict* dict,
          TBagMngr* bags, TTab* owner = nullptr);
    // A copy of `source` (of this or another album) made in `dict` and
    // `bags`, owned by `owner`, not placed in any container.
    TItem(HWND hwnd, const TItem* source, TStrDict* dict, TBagMngr* bags, TTab* owner);
    // Reads a picture record. On damage the stream is put in its failed state.
    TItem(IStream& stream, HWND hwnd, TStrDict* dict, TBagMngr* bags, TTab* owner);
    // A picture from a decoded record; the caller has checked it (valid()).
    // Inline: the reader makes millions of these.
    TItem(const Record& record, HWND hwnd, TStrDict* dict, TBagMngr* bags, TTab* owner)
        : WNDTHING(hwnd, dict, bags),
          owner_(owner),
          folder_(record.folder),
          fileName_(record.fileName),
          caption_(record.caption),
          keywords_(record.keywords) {
        reserved_ = static_cast<std::int32_t>(record.base);
    }
    // Whether a record read from a file fits `bags` (dictionary ids are
    // checked when the dictionary is read).
    static bool valid(const Record& record, const TBagMngr* bags);
    ~TItem() override;

    // Pictures are made in the picture pool (picturepool.h), not one by one
    // on the heap; new and delete work as for any object.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;

    int getKind() const override { return kKindPicture; }
    char* getName(char* buffer, int length) const override;  // the file name
    int matches(const char* text) override;
    TTab* getOwner() const override { return owner_; }
    void release(int) override;
    void freeResources() override;

    void setOwner(TTab* owner) { owner_ = owner; }
    // Takes the picture's texts into `dict` and its folder into `bags`, out
    // of those it was made with, so that it can join the album they belong
    // to: ids and keys are only ever compared within one of them.
    void moveInto(TStrDict* dict, TBagMngr* bags);
    // The picture's full path text.
    char* getFileName(char* buffer, int length) const;
    // Equal for two pictures of one album exactly when their full paths
    // are equal (also after TBagMngr::resetPaths).
    std::uint32_t getKey() const;
    // Equal for two pictures of one album exactly when their keys are,
    // without making the key: what a search compares its matches by, so
    // that the first search after opening makes no keys.
    std::uint64_t getPathId() const;
    char* getCaption(char* buffer, int length) const;
    char* getKeywords(char* buffer, int length) const;
    void setCaption(const char* caption);
    void setKeywords(const char* keywords);
    // Takes the caption and the keywords of `source` (of this or another
    // album) where this picture's own are empty; a text of its own is never
    // replaced. Whether anything was taken.
    bool fillTextsFrom(const TItem& source);

    // Fetches ahead what making a copy of this picture in `dict` will look
    // up there (see TStrDict::prefetch).
    void prefetchCopy(TStrDict* dict) const;

    // Writes the picture record; returns IStream::bad().
    int write(IStream& stream) const;

private:
    friend class TBagMngr;  // resetPicturePath
    TTab* owner_ = nullptr;
    std::uint32_t folder_ = 0;    // bag manager folder id
    std::uint32_t fileName_ = 0;  // dictionary id of the bare file name
    std::uint32_t caption_ = 0;   // dictionary ids; 0 is the empty text
    std::uint32_t keywords_ = 0;
    // The key, computed on first need, and the bag manager's key generation
    // it was computed in.
    mutable std::uint32_t key_ = 0;
    mutable std::uint32_t keyGeneration_ = 0;
    void setPath(const char* path);
};
