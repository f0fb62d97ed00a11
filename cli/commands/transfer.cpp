/*
 * Binds the arguments of a picture transfer and carries it out, as a copy or a move depending on
 * keepSource. Both categories and the named pictures are looked up before anything is transferred.
 * The outcome then decides the rest: copies that were taken are saved, refused pictures are only
 * counted in the result.
 */
#include "cli/commands/transfer.h"

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/opened_album.h"
#include "ops/pictures.h"

namespace cli {

void transferArguments(CLI::App& sub, TransferOptions& options) {
    fileArgument(sub, options.file);
    sub.add_option("FROM", options.from, "the category they are in")->required();
    sub.add_option("PICTURE", options.pictures, "their paths, or file names where those are unique")
        ->required();
    sub.add_option("--to", options.to, "the category they go to")->required();
}

int runTransfer(const TransferOptions& options, bool keepSource) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* source = album.requireCategory(options.from);
    TTab* target = album.requireCategory(options.to);
    const ops::TransferredPictures moved = ops::transferPictures(
        album, {source, target, album.requirePictures(source, options.pictures), keepSource});
    for (const std::string& line : moved.messages) message(line);
    std::string line =
        std::string(keepSource ? "copied " : "moved ") +
        ops::counted(static_cast<long long>(moved.copies.size()), "picture", "pictures") +
        " from " + ops::nameOf(source) + " to " + ops::nameOf(target);
    // Saved before the refusals are added to the line, so the text given to save names only what
    // was done.
    if (!moved.copies.empty()) album.save(line);
    if (!moved.refused.empty())
        line += " (" + ops::grouped(static_cast<long long>(moved.refused.size())) +
                " already there" + (keepSource ? ")" : ", left in " + ops::nameOf(source) + ")");
    result(line);
    // Some refusals beside at least one copy still count as success.
    return moved.copies.empty() ? kExitProblem : kExitOk;
}

}  // namespace cli
