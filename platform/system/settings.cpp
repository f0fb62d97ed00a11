// Settings files: INI files in the settings directory, read with inih.
#include <dirent.h>
#include <fcntl.h>
#include <ini.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // The first entry wins; a later line of the same key is a repeat.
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

// The first kSettingsReadLimit bytes of a regular file; false when `path`
// names anything else. Opened without blocking, so a FIFO or a device in
// the file's place cannot hold up the caller.
bool readSettingsFile(const std::string& path, std::string& text) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // One byte more than the limit tells a file that goes on past it.
    text.resize(kSettingsReadLimit + 1);
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(have);
    if (have > kSettingsReadLimit) {
        // The line cut at the limit is left out rather than read in part.
        const std::size_t end = text.rfind('\n');
        text.resize(end == std::string::npos ? 0 : end + 1);
    }
    return true;
}

// Hands inih one line at a time with the blanks around it removed, as the
// system's profile reader takes every line. A line never starts with a
// blank, so no build of inih reads it as the continuation of a value. A
// line longer than inih's buffer keeps its start and loses the rest.
struct LineSource {
    const std::string& text;
    std::size_t at = 0;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

char* nextLine(char* out, int room, void* user) {
    auto* source = static_cast<LineSource*>(user);
    const std::string& text = source->text;
    if (source->at >= text.size() || room < 2) return nullptr;
    std::size_t end = text.find('\n', source->at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    std::size_t begin = source->at;
    source->at = next;
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    // A NUL would end the line early inside inih; the line stops there.
    if (const void* nul = std::memchr(text.data() + begin, '\0', end - begin))
        end = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    const std::size_t length = std::min(end - begin, static_cast<std::size_t>(room) - 2);
    std::memcpy(out, text.data() + begin, length);
    out[length] = '\n';
    out[length + 1] = '\0';
    return out;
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
    std::string text;
    if (!readSettingsFile(path, text)) return copyOut(def, out, size);
    Lookup lookup{section, key, false, {}};
    LineSource source{text};
    if (ini_parse_stream(nextLine, &source, onEntry, &lookup) < 0 || !lookup.found)
        return copyOut(def, out, size);
    unquote(lookup.value);
    return copyOut(lookup.value.c_str(), out, size);
}
