// Releases a dictionary store once its album is gone.
#pragma once

#include "platform/objects/strdict.h"

using ReleaseStoreProc = void (*)(StoreHandle);
// The default procedure: frees the store.
void releaseStoreProc(StoreHandle store);
// Frees `store` exactly once through `proc`; a null store is ignored.
void releaseStore(StoreHandle store, ReleaseStoreProc proc);
