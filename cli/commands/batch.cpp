// album batch FILE [COMMANDS]: many edits of one album, one save.
#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/counted.h"
#include "ops/opened_album.h"
#include "ops/pictures.h"
#include "ops/refusal.h"
#include "ops/texts.h"

namespace cli {

namespace {

struct BatchOptions {
    std::string file;
    std::string commands = "-";
};

// The words of a line: separated by blanks; double quotes hold blanks,
// and a backslash takes the next character as it is. False for a quote
// left open.
bool wordsOf(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    // inWord is kept apart from the text so that "" counts as a word, an empty one: that is how a
    // line gives an empty caption.
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Works inside quotes as well, so \" puts a quote in a caption. A backslash at the very
        // end of the line has nothing to take and falls through, to be kept as a plain character.
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            // A quote switches the state without ending the word: a"b c"d is the one word ab cd.
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return !quoted;
}

// One caption line on its way to the album: the texts come from parsing, and item stays null until
// the lookup in run finds the picture.
struct Edit {
    int line = 0;
    std::string category, picture, caption, keywords;
    bool withKeywords = false;
    TItem* item = nullptr;
};

// caption CATEGORY PICTURE TEXT [-k KEYWORDS], as the caption command
// takes it.
Edit captionLine(const std::vector<std::string>& words) {
    Edit edit;
    std::vector<std::string> plain;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "-k" || w == "--keywords") {
            if (i + 1 >= words.size()) ops::refuse(ops::Kind::Usage, w + " needs the keywords");
            edit.keywords = words[++i];
            edit.withKeywords = true;
        } else if (w.rfind("--keywords=", 0) == 0) {
            // 11 is the length of --keywords= itself.
            edit.keywords = w.substr(11);
            edit.withKeywords = true;
        } else {
            plain.push_back(w);
        }
    }
    if (plain.size() != 3)
        ops::refuse(ops::Kind::Usage, "caption takes CATEGORY PICTURE TEXT [-k KEYWORDS]");
    // Called for the refusal alone, so a text that cannot be kept is told with its line number
    // before pictures are looked up.
    ops::pictureText(plain[2], "caption");
    if (edit.withKeywords) ops::pictureText(edit.keywords, "keywords");
    edit.category = plain[0];
    edit.picture = plain[1];
    edit.caption = plain[2];
    return edit;
}

[[noreturn]] void refuseAt(int line, const ops::Refusal& refusal, const std::string& file) {
    // Nothing is saved: the album stays as it was.
    throw ops::Refusal{refusal.kind, "line " + std::to_string(line) + ": " + refusal.message +
                                         "; " + file + " is left unchanged"};
}

int run(const BatchOptions& options) {
    std::ifstream named;
    std::istream* in = &std::cin;
    if (options.commands != "-") {
        named.open(options.commands, std::ios::binary);
        if (!named) fail(options.commands + " cannot be read");
        in = &named;
    }
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    std::vector<Edit> edits;
    std::string line;
    std::vector<std::string> words;
    // Blank and comment lines count too, so the number matches what an editor shows.
    for (int number = 1; std::getline(*in, line); ++number) {
        try {
            if (!wordsOf(line, words)) ops::refuse(ops::Kind::Usage, "a quote is left open");
            if (words.empty() || words[0][0] == '#') continue;
            if (words[0] != "caption")
                ops::refuse(ops::Kind::Usage,
                            words[0] + " is not a command batch runs (it runs caption)");
            edits.push_back(captionLine(words));
            edits.back().line = number;
        } catch (const ops::Refusal& refusal) {
            refuseAt(number, refusal, options.file);
        }
    }
    // getline ends alike at the end of the input and at a read error; stopping here keeps a
    // half-read list from being applied.
    if (in->bad()) fail(options.commands + " could not be read to its end");

    // The pictures of each category are looked up in one walk of it, all
    // its lines' names at once: thousands of lines cost one pass over each
    // category they name, not one each. A line that fails is found again
    // on its own, to be told by its number; the first such line is told.
    struct Category {
        TTab* tab = nullptr;
        ops::Refusal why;  // when there is none
    };
    std::map<std::string, Category> categories;
    // Keyed by the category found, so two spellings that lead to one category share a walk. The
    // pointers into edits hold because edits no longer grows.
    std::map<TTab*, std::vector<Edit*>> byTab;
    int firstBad = 0;
    ops::Refusal why;
    auto bad = [&](int line, const ops::Refusal& refusal) {
        if (firstBad == 0 || line < firstBad) {
            firstBad = line;
            why = refusal;
        }
    };
    for (Edit& edit : edits) {
        auto known = categories.find(edit.category);
        // A name that failed is remembered with its refusal, so it is looked up once however many
        // lines use it.
        if (known == categories.end()) {
            Category category;
            try {
                category.tab = album.requireCategory(edit.category);
            } catch (const ops::Refusal& refusal) {
                category.why = refusal;
            }
            known = categories.emplace(edit.category, category).first;
        }
        if (known->second.tab == nullptr) {
            bad(edit.line, known->second.why);
            continue;
        }
        byTab[known->second.tab].push_back(&edit);
    }
    for (auto& [tab, group] : byTab) {
        std::vector<std::string> names;
        names.reserve(group.size());
        for (const Edit* edit : group) names.push_back(edit->picture);
        try {
            // found is read by position: its entry k must answer names[k], which belongs to
            // group[k].
            const std::vector<ops::NamedPicture> found = album.requirePictures(tab, names);
            for (std::size_t k = 0; k < group.size(); ++k) group[k]->item = found[k].item;
        } catch (const ops::Refusal&) {
            // The group is in line order, so the first failure is its lowest line and the rest
            // need no look.
            for (Edit* edit : group) {
                try {
                    edit->item = album.requirePicture(tab, edit->picture);
                } catch (const ops::Refusal& refusal) {
                    bad(edit->line, refusal);
                    break;
                }
            }
        }
    }
    // Zero means no failure, as lines count from 1. This stands before the first change, so one
    // bad line leaves the whole batch unapplied.
    if (firstBad != 0) refuseAt(firstBad, why, options.file);

    // In line order, so the later of two lines for one picture wins. Without -k a null pointer is
    // passed; -k "" passes an empty text instead.
    for (const Edit& edit : edits)
        ops::setPictureTexts(album, edit.item, &edit.caption,
                             edit.withKeywords ? &edit.keywords : nullptr);
    // Input of nothing but comments saves nothing and reports zero captions.
    if (!edits.empty()) album.save();
    result("set " + ops::counted(static_cast<long long>(edits.size()), "caption", "captions") +
           " in one save of " + options.file);
    return kExitOk;
}

}  // namespace

Command batchCommand() {
    return {"batch", "apply many edits, one a line, with one save", true, [](CLI::App& sub) {
                auto options = std::make_shared<BatchOptions>();
                fileArgument(sub, options->file);
                sub.add_option("COMMANDS", options->commands,
                               "the file of edits, one a line (default -: standard input): "
                               "caption CATEGORY PICTURE TEXT [-k KEYWORDS], words in double "
                               "quotes when they hold blanks; # begins a comment line");
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
