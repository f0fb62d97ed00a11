// The batch result for what TAlbum::resetPaths answered, shared by the two
// batch functions.
#pragma once

#include "album/album.h"
#include "batch/batch.h"
#include "platform/objects/bagmngr.h"

inline int pathChangeCode(int reset) {
    switch (reset) {
        case TBagMngr::kPathTooLong:
            return kBatchPathTooLong;
        case TBagMngr::kChangeRefused:
            return kBatchPicturesWouldMerge;
        default:
            return kAlbumOk;
    }
}
