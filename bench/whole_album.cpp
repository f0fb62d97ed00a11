// Writes the generated album of N pictures and its text dump (one line per
// picture: caption, keywords and path, tab-separated) for the whole-process
// comparisons, and prints the first category's name and the path of its
// first picture, tab-separated. With EDITS, also a caption for every 100th
// picture three ways: EDITS.batch (album batch's lines), EDITS.setup.sql
// (an SQLite table of every picture: category, name, folder, caption,
// keywords) and EDITS.update.sql (the same captions as UPDATEs in one
// transaction).
//
//   whole_album N ALBUM.alb DUMP.txt [EDITS]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "album_generator.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: whole_album PICTURES ALBUM DUMP [EDITS]\n");
        return 2;
    }
    AlbumGeneratorOptions options;
    options.pictures = std::atoi(argv[1]);
    if (options.pictures < 1 || !generateAlbumFile(argv[2], options)) return 1;
    std::ofstream dump(argv[3], std::ios::binary);
    const std::string edits = argc == 5 ? argv[4] : "";
    std::ofstream batch, setup, update;
    if (!edits.empty()) {
        batch.open(edits + ".batch", std::ios::binary);
        setup.open(edits + ".setup.sql", std::ios::binary);
        update.open(edits + ".update.sql", std::ios::binary);
        setup << "PRAGMA journal_mode=DELETE;\nBEGIN;\n"
                 "CREATE TABLE pictures(category TEXT NOT NULL, name TEXT NOT NULL, folder TEXT, "
                 "caption TEXT, keywords TEXT, PRIMARY KEY(category, name)) WITHOUT ROWID;\n";
        update << "BEGIN;\n";
    }
    // SQL's quoting: a quote doubled.
    auto sql = [](std::string_view text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    };
    std::string firstPath;
    std::vector<std::string> names;
    long index = 0;
    forEachGeneratedPicture(options, [&](const GeneratedPicture& p) {
        if (firstPath.empty()) firstPath = p.path;
        dump << p.caption << '\t' << p.keywords << '\t' << p.path << '\n';
        if (edits.empty()) return;
        if (names.size() <= std::size_t(p.category)) names.resize(std::size_t(p.category) + 1);
        std::string& category = names[std::size_t(p.category)];
        if (category.empty()) category = generatedCategoryName(options, p.category);
        const std::size_t slash = p.path.rfind('/') + 1;
        const std::string_view folder = p.path.substr(0, slash), name = p.path.substr(slash);
        setup << "INSERT INTO pictures VALUES(" << sql(category) << ',' << sql(name) << ','
              << sql(folder) << ',' << sql(p.caption) << ',' << sql(p.keywords) << ");\n";
        if (index++ % 100 != 0) return;
        const std::string caption = "edited caption " + std::to_string(index);
        batch << "caption \"" << category << "\" \"" << name << "\" \"" << caption << "\"\n";
        update << "UPDATE pictures SET caption = " << sql(caption)
               << " WHERE category = " << sql(category) << " AND name = " << sql(name) << ";\n";
    });
    if (!edits.empty()) {
        setup << "COMMIT;\n";
        update << "COMMIT;\n";
        if (!batch.flush() || !setup.flush() || !update.flush()) return 1;
    }
    if (!dump.flush()) return 1;
    std::printf("%s\t%s\n", generatedCategoryName(options, 0).c_str(), firstPath.c_str());
    return 0;
}
