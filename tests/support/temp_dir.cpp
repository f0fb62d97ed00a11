/*
 * Makes a uniquely named directory in the constructor, builds paths under it, and deletes the
 * whole tree in the destructor, so a path handed out is of no use once the object is gone.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string root = (base != nullptr && *base != '\0') ? base : "/tmp";
    std::string pattern = root + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable copy with its own
    // terminator; the final name is read back from that buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory under " + root);
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // The error_code form reports a failed removal here instead of throwing, and an exception
    // leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

std::string TempDir::subdir(const std::string& name) const {
    std::string dir = file(name);
    fs::create_directories(dir);
    return dir;
}

std::string TempDir::writeFile(const std::string& name, const std::string& bytes) const {
    std::string target = file(name);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + target);
    return target;
}

std::string TempDir::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
