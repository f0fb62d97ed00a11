// The table of picture folders, and the keys that identify pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class IStream;
class TAlbum;
class TItem;
class TStrDict;
namespace casefold {
struct Words;
}

class TBagMngr {
public:
    TBagMngr(TAlbum* album, TStrDict* dict);
    // Reads the bag manager section; on damage the stream is put in its
    // failed state.
    TBagMngr(IStream& stream, TAlbum* album, TStrDict* dict);
    ~TBagMngr();
    TBagMngr(const TBagMngr&) = delete;
    TBagMngr& operator=(const TBagMngr&) = delete;

    // Writes the section; nonzero on success.
    int write(IStream& stream);
    // oldPath null: every folder becomes newPath. Otherwise each folder
    // equal to oldPath or below it gets that prefix replaced by newPath as
    // given. The folders are matched with letter case counting; only when
    // none matches so are they matched with letter case ignored (albums
    // made where letter case does not count). Returns the number of
    // folders changed, or one of the refusals below with nothing changed:
    // kPathTooLong when a folder would grow beyond a path, kChangeRefused
    // when `accept`, asked with the new folders in place, answers false.
    static constexpr int kPathTooLong = -1;
    static constexpr int kChangeRefused = -2;
    int resetPaths(const char* oldPath, const char* newPath,
                   const std::function<bool()>& accept = {});
    // Points one picture of this bag manager at `newPath` (a full path
    // ending in a file name); its caption, keywords and place stay.
    // Refused (0) for another bag manager's picture (or one without a
    // dictionary), an empty file name or a path beyond the path capacity;
    // 1 when done.
    int resetPicturePath(TItem& item, const char* newPath);
    void setMerging(int merging);
    int isMerging() const;

    // Folder ids: equal texts share one id.
    std::uint32_t internFolder(std::string_view folder);
    // internFolder(source.folderText(id)), with the answers for one source
    // remembered: copying many pictures of few folders.
    std::uint32_t internFolderFrom(const TBagMngr& source, std::uint32_t id);
    std::string_view folderText(std::uint32_t id) const;
    std::uint32_t folderCount() const;
    // The key of the picture (folder, file-name id): equal exactly when the
    // full paths are equal; stays true after resetPaths.
    std::uint32_t keyOf(std::uint32_t folder, std::uint32_t fileName);
    // The folder that keys count `folder` as: the first one with the same
    // text (resetPaths can make texts equal); `folder` itself when unknown.
    // Two pictures have equal keys exactly when their canonical folders and
    // file-name ids are equal.
    std::uint32_t canonicalFolder(std::uint32_t folder) const;
    // Changes whenever keys may have changed (resetPaths); indexes of keys
    // compare it to know when to rebuild.
    std::uint32_t keyGeneration() const;

    // Which words of `words` the folder's text holds (casefold::wordsIn),
    // remembered per folder for as long as the same words are asked for
    // and the paths stay (bagmngr_search.cpp).
    std::uint64_t folderWords(std::uint32_t folder, const casefold::Words& words);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    struct FolderAnswers;
    std::shared_ptr<FolderAnswers> folderAnswers_;  // made on the first search
};
