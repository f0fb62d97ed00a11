// Modules and their string tables. A module is known by name; its instance
// handle is an index into the registry, never zero.
#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/system/winapi.h"

namespace {

struct Module {
    std::string name;
    std::unordered_map<int, std::string> strings;
};

// Never destroyed: modules register from load-time code and are read until
// the very end of the process.
std::vector<Module>& modules() {
    static auto* registry = new std::vector<Module>;
    return *registry;
}

const Module* moduleOf(HINSTANCE instance) {
    auto& all = modules();
    if (instance == 0 || instance > all.size()) return nullptr;
    return &all[instance - 1];
}

// Steps back from `length` to the start of a UTF-8 sequence so that a cut
// text never ends in half a character.
int cutAtCharacter(const char* text, int length) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

}  // namespace

HINSTANCE registerModule(const char* name, const StringResource* table, std::size_t count) {
    if (name == nullptr || *name == '\0') return 0;
    if (HINSTANCE known = GetModuleHandle(name)) return known;
    Module module;
    module.name = name;
    for (std::size_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i].text != nullptr) module.strings.emplace(table[i].id, table[i].text);
    }
    auto& all = modules();
    all.push_back(std::move(module));
    return static_cast<HINSTANCE>(all.size());
}

// Module names are matched ignoring ASCII case, as the old loader did.
HINSTANCE GetModuleHandle(const char* name) {
    if (name == nullptr) return 0;
    const auto& all = modules();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (strcasecmp(all[i].name.c_str(), name) == 0) return static_cast<HINSTANCE>(i + 1);
    }
    return 0;
}

int LoadString(HINSTANCE instance, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    const Module* module = moduleOf(instance);
    if (module == nullptr) return 0;
    auto found = module->strings.find(id);
    if (found == module->strings.end()) return 0;
    const std::string& text = found->second;
    int length = static_cast<int>(text.size());
    if (length > size - 1) length = cutAtCharacter(text.c_str(), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}
