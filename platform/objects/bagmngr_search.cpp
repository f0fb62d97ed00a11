// Searching folder paths: pictures share folders, so each folder is
// searched once per search text.
#include <vector>

#include "platform/objects/bagmngr.h"
#include "platform/objects/casefold.h"

struct TBagMngr::FolderAnswers {
    std::uint64_t serial = 0;
    std::uint32_t generation = 0;
    // The mask with kKnown set, by folder id; 0: not asked yet.
    std::vector<std::uint64_t> memo;
    static constexpr std::uint64_t kKnown = 1ull << 63;
};

std::uint64_t TBagMngr::folderWords(std::uint32_t folder, const casefold::Words& words) {
    const std::uint32_t count = folderCount();
    if (folder >= count) return 0;
    if (words.serial == 0) return casefold::wordsIn(folderText(folder), words);
    if (!folderAnswers_) folderAnswers_ = std::make_shared<FolderAnswers>();
    FolderAnswers& a = *folderAnswers_;
    if (a.serial != words.serial || a.generation != keyGeneration()) {
        a.serial = words.serial;
        a.generation = keyGeneration();
        a.memo.assign(count, 0);
    } else if (a.memo.size() < count) {
        a.memo.resize(count, 0);
    }
    std::uint64_t& memo = a.memo[folder];
    if (memo == 0) memo = casefold::wordsIn(folderText(folder), words) | FolderAnswers::kKnown;
    return memo & ~FolderAnswers::kKnown;
}
