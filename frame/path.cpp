// Reducing a path to its file name.
#include <cctype>
#include <cstring>

#include "frame/frame.h"

void fileNameOfPath(char* path) {
    if (path == nullptr) return;
    // The name starts after the last separator, or after a drive such as
    // "C:" when there is none; the name and extension are kept whole.
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    if (name == path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        name = path + 2;
    std::memmove(path, name, std::strlen(name) + 1);
}
