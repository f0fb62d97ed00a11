// The message box and the cursor: where the library would show something,
// it hands it to a sink the host can replace.
#include <cstdio>

#include "platform/system/winapi.h"

namespace {

constexpr int kIdOk = IDOK;

int showOnStderr(HWND, const char* text, const char* caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return kIdOk;
}

struct Sinks {
    MessageBoxSink messageBox;
    bool showsText = true;
    CursorSink cursor;
    HCURSOR shown = static_cast<HCURSOR>(IDC_ARROW);
};

// Never destroyed, so a cursor restored during shutdown still has a home.
Sinks& sinks() {
    static auto* all = new Sinks;
    return *all;
}

}  // namespace

void setMessageBoxSink(MessageBoxSink sink, bool showsText) {
    Sinks& all = sinks();
    // The default sink prints the text.
    all.showsText = showsText || !sink;
    all.messageBox = std::move(sink);
}

bool messageBoxShowsText() {
    return sinks().showsText;
}

int MessageBox(HWND owner, const char* text, const char* caption, unsigned style) {
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "";
    if (sinks().messageBox) return sinks().messageBox(owner, text, caption, style);
    return showOnStderr(owner, text, caption, style);
}

void setCursorSink(CursorSink sink) {
    sinks().cursor = std::move(sink);
}

// The system's own cursors are known by their ids; a cursor of an
// application module is not part of this layer.
HCURSOR LoadCursor(HINSTANCE instance, int id) {
    if (instance != 0) return 0;
    switch (id) {
        case IDC_ARROW:
        case IDC_WAIT:
            return static_cast<HCURSOR>(id);
        default:
            return 0;
    }
}

HCURSOR SetCursor(HCURSOR cursor) {
    Sinks& all = sinks();
    HCURSOR previous = all.shown;
    all.shown = cursor;
    if (all.cursor) all.cursor(cursor);
    return previous;
}
