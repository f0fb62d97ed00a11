// The sentences for what the engine answers when an album cannot be
// opened, written or saved, each naming the file as the user gave it.
#pragma once

#include <string>

#include "platform/system/filecause.h"

class TAlbum;

namespace ops {

// Why an album that opened is not writable; empty when it is.
std::string readOnlyReason(const TAlbum& album, const std::string& file);
// The sentence for a result code of opening `file`.
std::string openFailure(int code, const TAlbum& album, const std::string& file);
// What a cause of a failed save means, as the end of a sentence ("the
// disk is full"); empty when nothing more is known.
std::string causeText(FileCause cause, int error);
// The sentence for a result code of saving `file`, with the cause the
// album recorded. A folder that refuses the save is named when `file` is
// a link into another folder.
std::string saveFailure(int code, const TAlbum& album, const std::string& file);
// The same for a cause learnt elsewhere (a batch function); `folder`, when
// given, is the folder the save was refused in.
std::string saveFailure(int code, FileCause cause, int error, const std::string& file,
                        const std::string& folder = {});

}  // namespace ops
