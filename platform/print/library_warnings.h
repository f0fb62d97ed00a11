// What libvips and GLib would write to the terminal themselves (a damaged
// JPEG's "Premature end of JPEG file", "read gave 2 warnings") goes to the
// host's message sink instead, naming the picture being read on that
// thread: the library never prints on its own.
//
//   routeLibraryWarnings();                 // once, where libvips starts
//   const WarningsAbout about(path);         // around the reading of `path`
#pragma once

#include <string>

// Installs GLib's default log handler; later calls do nothing.
void routeLibraryWarnings();

// The picture this thread reads while it lives, named in its warnings.
class WarningsAbout {
public:
    explicit WarningsAbout(const std::string& path);
    ~WarningsAbout();
    WarningsAbout(const WarningsAbout&) = delete;
    WarningsAbout& operator=(const WarningsAbout&) = delete;

private:
    const std::string* outer_;
};
