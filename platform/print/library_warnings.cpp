#include "platform/print/library_warnings.h"

#include <glib.h>

#include <mutex>

#include "platform/system/winapi.h"

namespace {

thread_local const std::string* aboutPicture = nullptr;
std::mutex toSink;

void toMessageSink(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer) {
    // Debugging and information stay unsaid, as GLib's own handler leaves
    // them unless asked.
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING |
                  G_LOG_LEVEL_MESSAGE)) == 0)
        return;
    std::string line =
        (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0 ? "error: " : "warning: ";
    if (aboutPicture != nullptr) {
        line += *aboutPicture + ": ";
    } else if (domain != nullptr && *domain != '\0') {
        line += std::string(domain) + ": ";
    }
    line += text != nullptr ? text : "";
    // libjpeg's own lines end with a line break; the sink adds its own.
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    // Pictures decode on several threads; the sink hears one at a time.
    const std::lock_guard<std::mutex> lock(toSink);
    MessageBox(0, line.c_str(), "album", 0);
}

}  // namespace

void routeLibraryWarnings() {
    static const bool routed = [] {
        g_log_set_default_handler(toMessageSink, nullptr);
        return true;
    }();
    (void)routed;
}

WarningsAbout::WarningsAbout(const std::string& path) : outer_(aboutPicture) {
    aboutPicture = &path;
}

WarningsAbout::~WarningsAbout() {
    aboutPicture = outer_;
}
