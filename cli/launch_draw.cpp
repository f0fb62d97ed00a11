/*
 * Finds the drawing program and execs it in place of the running one. The search runs once per
 * process and its result is cached, an empty path meaning not found, which runDrawingProgram
 * reports before returning.
 */
#include "cli/launch_draw.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/output.h"

#ifndef ALBUM_DRAW_INSTALLED
#define ALBUM_DRAW_INSTALLED ""
#endif
#ifndef ALBUM_DRAW_FROM_PROGRAM
#define ALBUM_DRAW_FROM_PROGRAM ""
#endif

namespace cli {

namespace {

bool isProgram(const std::string& path) {
    struct stat held;
    // stat follows symbolic links, so a link to an executable counts; a directory can pass X_OK,
    // hence the regular-file test.
    return !path.empty() && ::stat(path.c_str(), &held) == 0 && S_ISREG(held.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

const char* drawingProgram() {
    static const std::string found = [] {
        char self[PATH_MAX];
        // readlink adds no terminating null, so the returned length bounds the string; if it
        // fails, only the installed path is tried.
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            const std::string program(self, std::size_t(length));
            const std::size_t slash = program.rfind('/');
            if (slash != std::string::npos) {
                const std::string folder = program.substr(0, slash + 1);
                for (const char* name : {"album-draw", ALBUM_DRAW_FROM_PROGRAM}) {
                    if (*name != '\0' && isProgram(folder + name)) return folder + name;
                }
            }
        }
        const std::string installed = ALBUM_DRAW_INSTALLED;
        return isProgram(installed) ? installed : std::string();
    }();
    // The pointer stays valid because the string is static.
    return found.c_str();
}

void runDrawingProgram(char** argv) {
    const char* program = drawingProgram();
    if (*program == '\0') {
        message("album-draw, which runs print, serve and help, is not installed");
        return;
    }
    // argv[0] stays as the user typed it: the help and messages say "album".
    ::execv(program, argv);
    // Reached only when execv fails, since success never returns.
    message(std::string("album-draw could not be started: ") + std::strerror(errno));
}

}  // namespace cli
