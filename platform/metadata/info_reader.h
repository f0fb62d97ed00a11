// Many pictures' information read side by side: reading is mostly waiting
// for the disk and parsing small headers, so a few threads per core pay.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/metadata/picture_info.h"

// The threads a pool of readers uses: the cores this process may run on
// (its affinity, not the machine's count), at least 1.
int pictureReaderThreads();

// The information of every path, in the order given. A path that cannot be
// read gives an empty TPictureInfo. `threads` 0 takes two per core
// (pictureReaderThreads()), so that waiting for the disk overlaps;
// when `cancel` turns true, the pictures not yet read stay empty.
std::vector<TPictureInfo> readPictureInfos(const std::vector<std::string>& paths, int threads = 0,
                                           const std::atomic<bool>* cancel = nullptr);
