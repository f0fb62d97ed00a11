// album caption FILE CATEGORY PICTURE TEXT: a picture's caption, and its
// keywords with -k.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/opened_album.h"
#include "ops/pictures.h"
#include "ops/texts.h"

namespace cli {

namespace {

struct CaptionOptions {
    std::string file, category, picture, text, keywords;
    // Needed because keywords is empty both without -k and with -k "".
    bool withKeywords = false;
};

int run(const CaptionOptions& options) {
    // Null stands for no -k given; the check below and setPictureTexts both get to see that
    // difference.
    const std::string* keywords = options.withKeywords ? &options.keywords : nullptr;
    // Texts that cannot be kept are told before the album is opened.
    ops::pictureText(options.text, "caption");
    if (keywords != nullptr) ops::pictureText(*keywords, "keywords");
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    // The category comes first because the picture is looked up within it.
    TTab* tab = album.requireCategory(options.category);
    TItem* item = album.requirePicture(tab, options.picture);
    ops::setPictureTexts(album, item, &options.text, keywords);
    // Built from the names found in the album, not the words typed, and used twice: as the note of
    // the save and, once that is done, as the printed result.
    const std::string line = "captioned " + ops::fileNameOf(item) + " in " + ops::nameOf(tab);
    album.save(line);
    result(line);
    return kExitOk;
}

}  // namespace

Command captionCommand() {
    return {"caption", "set the caption (and keywords) of a picture", true, [](CLI::App& sub) {
                auto options = std::make_shared<CaptionOptions>();
                fileArgument(sub, options->file);
                sub.add_option("CATEGORY", options->category, "the category")->required();
                sub.add_option("PICTURE", options->picture,
                               "its path, or its file name when that is unique")
                    ->required();
                sub.add_option("TEXT", options->text, "the caption")->required();
                CLI::Option* keywords = sub.add_option("-k,--keywords", options->keywords,
                                                       "the keywords, searched like captions");
                // Whether -k was given is known once parsing is over, so it is asked here and not
                // during setup; count is 1 for -k "" too. The option belongs to the subcommand,
                // which must therefore still exist when the run is called.
                return Parsed{[options, keywords] {
                                  options->withKeywords = keywords->count() > 0;
                                  return run(*options);
                              },
                              {},
                              [options] { return options->file; }};
            }};
}

}  // namespace cli
