// A temporary directory for one test: made fresh under $TMPDIR (or /tmp)
// and removed with everything in it when the object goes. Each object has
// its own directory, so test programs can run in parallel.
//
//   TempDir dir;
//   std::string album = dir.file("family.alb");   // dir.path() + "/family.alb"
//
// A failure to make the directory throws std::runtime_error, so a test
// never writes into the working directory by mistake.
#pragma once

#include <string>

class TempDir {
public:
    // `prefix` names the directory (letters only, e.g. "group").
    explicit TempDir(const std::string& prefix = "album");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory (nothing is created).
    std::string file(const std::string& name) const;
    // Makes the subdirectory `name` (and its parents) and returns its path.
    std::string subdir(const std::string& name) const;
    // Writes `bytes` to `name` inside the directory; returns its path.
    std::string writeFile(const std::string& name, const std::string& bytes) const;
    // The whole content of a file (empty when it cannot be read).
    static std::string readFile(const std::string& path);

private:
    std::string path_;
};
