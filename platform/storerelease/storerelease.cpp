// The storage-release library: frees a dictionary's store after its album.
#include "platform/storerelease/storerelease.h"

void releaseStoreProc(StoreHandle store) {
    TStrDict::freeStore(store);
}

void releaseStore(StoreHandle store, ReleaseStoreProc proc) {
    if (store == nullptr) return;
    if (proc == nullptr) proc = releaseStoreProc;
    // Only the first release of a live store reaches the procedure.
    if (TStrDict::claimStore(store)) proc(store);
}
