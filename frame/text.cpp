// The text routines: every string of the table is read through here.
#include "frame/frame.h"

char textBuffer[kTextBufferSize];

namespace {

void loadIntoBuffer(int id) {
    libraryStartup();
    LoadString(GetModuleHandle(kModuleName), id, textBuffer, kTextBufferSize);
}

}  // namespace

char* loadText(int id) {
    loadIntoBuffer(id);
    return textBuffer;
}

char* copyText(char* dest, int id, int limit) {
    loadIntoBuffer(id);
    if (dest == nullptr || lstrlen(textBuffer) > limit) return dest;
    lstrcpy(dest, textBuffer);
    return dest;
}
