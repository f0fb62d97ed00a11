// album ls FILE [CATEGORY]: the categories, or the pictures of one.
// `album ls --names FILE` is the shells' completion query: the category
// names alone, one a line.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/fingerprints.h"
#include "ops/listing.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"

using nlohmann::json;

namespace cli {

namespace {

// Prints the bare category names, the categories with their counts, or the pictures of one
// category. run first refuses option combinations that do not fit together, then chooses: --names
// goes to listNames, which has its own way to read the file; otherwise the album is opened for
// reading, and whether a CATEGORY was given decides between listPictures and listCategories.
// Pictures are written one by one from a callback, in JSON as in text.
struct ListOptions {
    std::string file;
    std::string category;
    bool longForm = false;
    bool json = false;
    bool names = false;
};

// The contents line the contents page prints: "name ....... count".
std::string contentsLine(const std::string& name, int count) {
    // Room for a name of kNameSize plus 96 bytes for the dots and the count. sizeof passes the
    // full size on only while line is an array, not a pointer.
    char line[TTab::kNameSize + 96];
    TTOCItem::formatLine(line, sizeof line, name.c_str(), count);
    return line;
}

// Nothing but the names, read from the group record alone: a shell waits
// for them while the user types. A file that does not read that way is
// opened as any other command opens it, for its refusal.
int listNames(const ListOptions& options) {
    // Only an empty optional leads on to opening the album. A list that was read but holds no
    // names prints nothing and still ends with kExitOk.
    if (const auto names = ops::categoryNamesOf(options.file)) {
        for (const std::string& name : *names) result(name);
        return kExitOk;
    }
    // A refusal leaves the function from this constructor. If the file opens after all, the names
    // come from its tabs and the output has the same shape.
    const ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Read);
    for (TTab* tab : album.tabs()) result(ops::nameOf(tab));
    return kExitOk;
}

int listCategories(const ListOptions& options, const ops::OpenedAlbum& album) {
    const ops::Categories listed = ops::listCategories(album);
    if (options.json) {
        json list = json::array();
        for (const ops::CategoryCount& c : listed.categories)
            list.push_back({{"name", ops::nameOf(c.category)}, {"pictures", c.pictures}});
        resultJson({{"file", options.file}, {"categories", list}, {"pictures", listed.pictures}});
        return kExitOk;
    }
    for (const ops::CategoryCount& c : listed.categories)
        result(contentsLine(ops::nameOf(c.category), c.pictures));
    result(
        ops::counted(static_cast<long long>(listed.categories.size()), "category", "categories") +
        ", " + ops::counted(listed.pictures, "picture", "pictures"));
    return kExitOk;
}

// "2019-07-14 10:00:00  4000×3000    ", or dashes for what a file does
// not tell.
std::string longColumns(const TPictureInfo& info) {
    // A damaged file is marked where its size would be.
    std::string size = info.fault == PictureDamage::NotAPicture ? std::string("no picture")
                       : info.fault != PictureDamage::None      ? ops::faultName(info.fault)
                                                                : ops::pixelSize(info);
    if (size.empty()) size = "-";
    // The size column is as wide as "10000×10000".
    const std::size_t shown = size.size() - (size.find("\xC3\x97") != std::string::npos);
    // The × takes two bytes in UTF-8 but one column, hence the one taken off in shown: "4000×3000"
    // has 10 bytes, counts as 9 and gets 2 spaces, then the 2 that part the columns. The test
    // keeps 11 - shown, which is unsigned, from wrapping around for longer texts. The 19 dashes
    // are as wide as "2019-07-14 10:00:00".
    return (info.taken.empty() ? std::string(19, '-') : info.taken) + "  " + size +
           std::string(shown < 11 ? 11 - shown : 0, ' ') + "  ";
}

int listPictures(const ListOptions& options, ops::OpenedAlbum& album) {
    // The tab is used below without a null check, so requireCategory itself has to end the command
    // for a name that the album does not have.
    TTab* tab = album.requireCategory(options.category);
    // Written picture by picture: a category may hold millions.
    std::optional<JsonListWriter> list;
    if (options.json)
        list.emplace(json{{"file", options.file}, {"category", ops::nameOf(tab)}}, "pictures");
    // The callback does the printing; the count returned in n serves only the closing line of the
    // text form.
    const int n = ops::listPictures(tab, options.longForm, [&](const ops::ListedPicture& picture) {
        const std::string caption = ops::captionOf(picture.item);
        const std::string keywords = ops::keywordsOf(picture.item);
        if (list) {
            json entry{{"path", picture.path},
                       {"name", ops::fileNameOf(picture.item)},
                       {"caption", caption},
                       {"keywords", keywords}};
            // Written with or without info, whereas the text line below mentions a missing
            // fingerprint only when info is there.
            entry["fingerprint"] = ops::fingerprintOf(album.album(), picture.item) != nullptr;
            // Without info these keys are left out altogether; with it, a date, width or height
            // that is not known is null. A reader of the JSON can so tell details that were not
            // read from those the file does not give.
            if (const TPictureInfo* info = picture.info) {
                entry["taken"] = info->taken.empty() ? json(nullptr) : json(info->taken);
                entry["takenFrom"] = ops::takenSourceName(info->takenSource);
                const ops::DisplayedSize size = ops::displayedSize(*info);
                entry["width"] = size.width > 0 ? json(size.width) : json(nullptr);
                entry["height"] = size.height > 0 ? json(size.height) : json(nullptr);
                entry["damage"] = info->fault != PictureDamage::None
                                      ? json(ops::faultName(info->fault))
                                      : json(nullptr);
            }
            list->add(entry);
            // Ends the callback for this picture only; the listing goes on.
            return;
        }
        std::string line = picture.info != nullptr ? longColumns(*picture.info) : "";
        line += picture.path;
        if (!caption.empty()) line += "  " + caption;
        if (!keywords.empty()) line += "  [" + keywords + "]";
        // A picture that cannot be found again by its content says so.
        if (picture.info != nullptr && ops::fingerprintOf(album.album(), picture.item) == nullptr)
            line += "  (no fingerprint)";
        result(line);
    });
    if (list) {
        list->finish();
    } else {
        result(ops::nameOf(tab) + ": " + ops::counted(n, "picture", "pictures"));
    }
    return kExitOk;
}

int run(const ListOptions& options) {
    if (options.longForm && options.category.empty())
        fail("--long lists the pictures of a category: name the category", kExitUsage);
    if (options.names && (!options.category.empty() || options.longForm || options.json))
        fail("--names lists the category names alone: give only the album file", kExitUsage);
    // Stands before the opening below because listNames first tries to do without it.
    if (options.names) return listNames(options);
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Read);
    return options.category.empty() ? listCategories(options, album) : listPictures(options, album);
}

}  // namespace

Command lsCommand() {
    return {"ls", "list the categories, or the pictures of one category", true, [](CLI::App& sub) {
                auto options = std::make_shared<ListOptions>();
                fileArgument(sub, options->file);
                // Not required: when it is left out, category stays empty, which run takes as the
                // request for the list of categories.
                sub.add_option("CATEGORY", options->category,
                               "list this category's pictures and captions");
                sub.add_flag("-l,--long", options->longForm,
                             "with CATEGORY: also the date each picture was taken and its size in "
                             "pixels as shown (after its orientation), read from the files");
                sub.add_flag("--names", options->names,
                             "only the category names, one a line (for shell completion)");
                jsonFlag(sub, options->json);
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
