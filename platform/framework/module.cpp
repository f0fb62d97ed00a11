// The framework's module object and plain window objects.
#include "platform/framework/module.h"

#include <cstring>

namespace {

// Window handles are handed out once and never reused, so a stale handle
// never names a newer window.
HWND nextWindowHandle = 0;

// Copies `text` into `dest` of `size` bytes; false when it does not fit.
bool copyWhole(char* dest, std::size_t size, const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(dest, text, length + 1);
    return true;
}

}  // namespace

TModule::TModule(const char* name, HINSTANCE instance, const char* /*commandLine*/) {
    // A module needs a name it can be found by and an instance it belongs to.
    if (name == nullptr || *name == '\0' || instance == 0 ||
        !copyWhole(name_, sizeof name_, name)) {
        name_[0] = '\0';
        Status = 1;
        return;
    }
    instance_ = instance;
}

TModule::~TModule() {
    name_[0] = '\0';
    instance_ = 0;
}

TWindow* TModule::makeWindow(TWindow* window) {
    if (window == nullptr || Status != 0) return nullptr;
    if (window->HWindow == 0) window->HWindow = ++nextWindowHandle;
    return window;
}

TWindow::TWindow(TWindow* parent, const char* title, TModule* module)
    : parent_(parent), module_(module) {
    if (title != nullptr) {
        std::strncpy(title_, title, sizeof title_ - 1);
        title_[sizeof title_ - 1] = '\0';
    }
}

TWindow::~TWindow() {
    HWindow = 0;
}
