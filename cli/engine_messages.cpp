// The engine's one message, the duplicate-picture warning, as a line on
// standard error.
#include "cli/commands.h"
#include "cli/output.h"
#include "platform/system/winapi.h"

namespace cli {

void installMessageSink() {
    setMessageBoxSink([](HWND, const char* text, const char*, unsigned) {
        message(text);
        return IDOK;
    });
}

}  // namespace cli
