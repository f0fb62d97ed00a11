// The commands of `album`, one file each under cli/commands/, in the order
// `album --help` lists them.
#pragma once

#include <string>

namespace ops {
struct Restored;
}

namespace cli {

struct Command;
// How restore and undo say what they did.
std::string restoredLine(const std::string& file, const ops::Restored& done);

Command newCommand();
Command infoCommand();
Command lsCommand();
Command addCategoryCommand();
Command rmCategoryCommand();
Command addCommand();
Command rmCommand();
Command mvCommand();
Command cpCommand();
Command sortPicturesCommand();
Command captionCommand();
Command batchCommand();
Command sortCommand();
Command renameCommand();
Command moveCommand();
Command findCommand();
Command nextCommand();
Command mergeCommand();
Command relocateCommand();
Command checkCommand();
Command duplicatesCommand();
Command printCommand();
Command serveCommand();
Command versionsCommand();
Command diffCommand();
Command restoreCommand();
Command undoCommand();

// The engine's messages (its duplicate-picture warning) go to standard
// error, one line each.
void installMessageSink();

}  // namespace cli
