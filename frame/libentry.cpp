// Loading and unloading the library: the start-up, LIBMAIN and WEP.
#include <new>

#include "frame/frame.h"

TModule* libModule = nullptr;

namespace {

constexpr unsigned kModuleMemoryFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

HINSTANCE startUp() {
    auto strings = libraryStrings();
    HINSTANCE instance = registerModule(kModuleName, strings.data(), strings.size());
    if (instance == 0) return 0;
    // A library's instance handle names its data segment.
    unsigned dataSegment = instance;
    if (kLocalHeapSize != 0 && LocalInit(dataSegment, 0, kLocalHeapSize) == 0) return 0;
    return LIBMAIN(instance, dataSegment, kLocalHeapSize, nullptr) != 0 ? instance : 0;
}

// The loader's hooks: the start-up when the library is mapped, WEP when it
// goes away. Text routines also call libraryStartup, so a static link that
// drops neither hook still gets its string table.
__attribute__((constructor)) void onLoad() {
    libraryStartup();
}
__attribute__((destructor)) void onUnload() {
    WEP(0);
}

}  // namespace

HINSTANCE libraryStartup() {
    static const HINSTANCE instance = startUp();
    return instance;
}

extern "C" int LIBMAIN(HINSTANCE instance, unsigned /*dataSegment*/, unsigned /*heapSize*/,
                       const char* /*commandLine*/) {
    // The module object lives in a shareable global block, not on the free
    // store; the block stays with the library until it is unloaded.
    TModule* module = nullptr;
    if (HGLOBAL block = GlobalAlloc(kModuleMemoryFlags, sizeof(TModule)); block != 0) {
        if (void* memory = GlobalLock(block); memory != nullptr)
            module = new (memory) TModule(kModuleName, instance, nullptr);
    }
    libModule = module;
    if (module == nullptr) return 0;
    if (module->Status == 0) return 1;
    module->~TModule();
    libModule = nullptr;
    return 0;
}

extern "C" int WEP(int /*exitKind*/) {
    // The module object outlives every client; nothing to undo here.
    return 1;
}
