// Writes the generated album of N pictures and its text dump (one line per
// picture: caption, keywords and path, tab-separated) for the whole-process
// comparisons, and prints the first category's name and the path of its
// first picture, tab-separated.
//
//   whole_album N ALBUM.alb DUMP.txt
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "album_generator.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: whole_album PICTURES ALBUM DUMP\n");
        return 2;
    }
    AlbumGeneratorOptions options;
    options.pictures = std::atoi(argv[1]);
    if (options.pictures < 1 || !generateAlbumFile(argv[2], options)) return 1;
    std::ofstream dump(argv[3], std::ios::binary);
    std::string firstPath;
    forEachGeneratedPicture(options, [&](const GeneratedPicture& p) {
        if (firstPath.empty()) firstPath = p.path;
        dump << p.caption << '\t' << p.keywords << '\t' << p.path << '\n';
    });
    if (!dump.flush()) return 1;
    std::printf("%s\t%s\n", generatedCategoryName(options, 0).c_str(), firstPath.c_str());
    return 0;
}
