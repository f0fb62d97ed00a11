// Settings files: INI files in the settings directory, read with inih.
#include <dirent.h>
#include <ini.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/winapi.h"

namespace {

std::string& chosenDirectory() {
    static auto* dir = new std::string;
    return *dir;
}

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return {};
}

bool isFile(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

// The file as named, else a file of the same name in another letter case:
// settings files were named without regard to case.
std::string findFile(const char* file) {
    if (file[0] == '/') return file;
    std::string dir = settingsDirectory();
    if (dir.empty()) return {};
    std::string exact = dir + "/" + file;
    if (isFile(exact)) return exact;
    std::string found;
    if (DIR* listing = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            if (strcasecmp(entry->d_name, file) == 0) {
                found = dir + "/" + entry->d_name;
                break;
            }
        }
        closedir(listing);
    }
    return found;
}

struct Lookup {
    const char* section;
    const char* key;
    bool found = false;
    std::string value;
};

int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    // The first entry wins; later lines of the same key are continuations
    // or repeats.
    if (!lookup->found && strcasecmp(section, lookup->section) == 0 &&
        strcasecmp(name, lookup->key) == 0) {
        lookup->found = true;
        lookup->value = value;
    }
    return 1;
}

// A value in matching quotes stands without them.
void unquote(std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
}

int copyOut(const char* text, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    int length = static_cast<int>(std::strlen(text));
    if (length > size - 1) {
        length = size - 1;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, text, static_cast<std::size_t>(length));
    out[length] = '\0';
    return length;
}

}  // namespace

void setSettingsDirectory(const std::string& dir) {
    chosenDirectory() = dir;
}

std::string settingsDirectory() {
    if (!chosenDirectory().empty()) return chosenDirectory();
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    std::string home = homeDirectory();
    if (home.empty()) return {};
    return home + "/.config";
}

int GetPrivateProfileString(const char* section, const char* key, const char* def, char* out,
                            int size, const char* file) {
    if (def == nullptr) def = "";
    if (section == nullptr || key == nullptr || file == nullptr || *file == '\0')
        return copyOut(def, out, size);
    std::string path = findFile(file);
    if (path.empty()) return copyOut(def, out, size);
    Lookup lookup{section, key, false, {}};
    if (ini_parse(path.c_str(), onEntry, &lookup) < 0 || !lookup.found)
        return copyOut(def, out, size);
    unquote(lookup.value);
    return copyOut(lookup.value.c_str(), out, size);
}
