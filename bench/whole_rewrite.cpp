// The least a process can do to replace a file safely, the reference of a
// one-picture edit: read FILE, write the same bytes to a new file beside
// it, fsync it, rename it over FILE and fsync the folder.
//
//   whole_rewrite FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: whole_rewrite FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string temporary = path + ".rewrite";
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) return 1;
    char* bytes = static_cast<char*>(std::malloc(st.st_size > 0 ? st.st_size : 1));
    off_t got = 0;
    while (got < st.st_size) {
        const ssize_t n = read(in, bytes + got, st.st_size - got);
        if (n <= 0) return 1;
        got += n;
    }
    close(in);
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return 1;
    for (off_t put = 0; put < got;) {
        const ssize_t n = write(out, bytes + put, got - put);
        if (n <= 0) return 1;
        put += n;
    }
    if (fsync(out) != 0 || close(out) != 0) return 1;
    if (rename(temporary.c_str(), path.c_str()) != 0) return 1;
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) return 1;
    close(dir);
    std::free(bytes);
    return 0;
}
