// The handful of system services the engine was written against, provided
// by this layer on a POSIX system: text routines, string resources, settings
// files, message box, cursors, device capabilities and global memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "albumengine/export.h"

// Handles are small unsigned values, as on the original system.
using HWND = unsigned;
using HINSTANCE = unsigned;
using HCURSOR = unsigned;
using HGLOBAL = unsigned;

// Room for a path: replaces the old 80-byte path buffers everywhere.
constexpr int kPathCapacity = 4096;

// A device context answers GetDeviceCaps; printers provide their own.
class ALBUM_API DeviceContext {
public:
    virtual ~DeviceContext() = default;
    virtual int deviceCaps(int index) const = 0;
};
using HDC = DeviceContext*;

constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
// What MessageBox answers for its only button.
constexpr int IDOK = 1;

constexpr unsigned GMEM_MOVEABLE = 0x0002;
constexpr unsigned GMEM_ZEROINIT = 0x0040;
constexpr unsigned GMEM_DDESHARE = 0x2000;

// Cursor resource ids understood by LoadCursor with a null instance.
constexpr int IDC_ARROW = 32512;
constexpr int IDC_WAIT = 32514;

// ---- string resources and modules ----

// A module's string table: id -> text. Registered once per module name.
struct StringResource {
    int id;
    const char* text;
};
// Registers a module and its string table; returns its instance handle
// (nonzero). Registering the same name again returns the same handle.
ALBUM_API HINSTANCE registerModule(const char* name, const StringResource* table,
                                   std::size_t count);
ALBUM_API HINSTANCE GetModuleHandle(const char* name);
// Copies string `id` of module `instance` into `buffer` (at most size - 1
// characters and a NUL). Returns the number of characters copied, 0 when
// the string does not exist (buffer then holds an empty text).
ALBUM_API int LoadString(HINSTANCE instance, int id, char* buffer, int size);

// ---- text routines (NUL-terminated UTF-8) ----
ALBUM_API char* lstrcpy(char* dest, const char* src);
ALBUM_API char* lstrcat(char* dest, const char* src);
ALBUM_API int lstrlen(const char* text);
// Case-sensitive comparison in the user's collating order, bytes as the
// tie-break: only identical texts compare equal. <0, 0, >0.
ALBUM_API int lstrcmp(const char* a, const char* b);
// Upper-cases in place where the upper case has the same encoded length.
ALBUM_API char* AnsiUpper(char* text);
// Formats into buffer of `size` bytes; never writes past it. Returns the
// number of characters written (without the NUL).
ALBUM_API int wsprintf(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- settings files ----
// Looks `file` up in the settings directory; a missing file or key yields
// `def`. Returns the number of characters copied. Every line is read with
// its leading and trailing blanks removed (no line continues another).
// Only a regular file is read, and only its first kSettingsReadLimit
// bytes; a line that the limit cuts is left out.
constexpr std::size_t kSettingsReadLimit = 64 * 1024;
ALBUM_API int GetPrivateProfileString(const char* section, const char* key, const char* def,
                                      char* out, int size, const char* file);
// The directory settings files are read from. Default: $XDG_CONFIG_HOME,
// else $HOME/.config.
ALBUM_API void setSettingsDirectory(const std::string& dir);
ALBUM_API std::string settingsDirectory();

// ---- message box and cursors: sinks the host replaces ----
using MessageBoxSink =
    std::function<int(HWND owner, const char* text, const char* caption, unsigned style)>;
// Installs a sink; an empty function restores the default (text to stderr).
// A sink that only takes note of the box, not of its text, says so with
// `showsText` false: it is then handed an empty text, which the library does
// not trouble to make (messageBoxShowsText).
ALBUM_API void setMessageBoxSink(MessageBoxSink sink, bool showsText = true);
ALBUM_API int MessageBox(HWND owner, const char* text, const char* caption, unsigned style);
// Whether the installed sink shows a box's text.
ALBUM_API bool messageBoxShowsText();

using CursorSink = std::function<void(HCURSOR cursor)>;
ALBUM_API void setCursorSink(CursorSink sink);
ALBUM_API HCURSOR LoadCursor(HINSTANCE instance, int id);
// Shows `cursor` and returns the one shown before.
ALBUM_API HCURSOR SetCursor(HCURSOR cursor);

// Shows the wait cursor for the lifetime of the object, restoring the
// previous cursor on every path out.
class WaitCursor {
public:
    WaitCursor() : previous_(SetCursor(LoadCursor(0, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// ---- devices and memory ----
ALBUM_API int GetDeviceCaps(HDC dc, int index);
ALBUM_API HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
ALBUM_API void* GlobalLock(HGLOBAL block);
// Sets up a local heap of `end - start` bytes; returns nonzero on success.
ALBUM_API int LocalInit(unsigned segment, unsigned start, unsigned end);
// The size of the local heap of `segment` (0: none was set up).
ALBUM_API unsigned localHeapSize(unsigned segment);
// Global memory is finite on the old system; a host or a test can cap it
// here to see how the library copes when GlobalAlloc says no.
ALBUM_API void setGlobalMemoryLimit(std::size_t bytes);
ALBUM_API std::size_t globalMemoryUsed();
