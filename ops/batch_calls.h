// What relocating and merging share in calling the engine's batch
// functions, which take their texts as char pointers and write the album
// files themselves.
#pragma once

#include <string>
#include <vector>

#include "platform/system/filecause.h"

namespace ops {

// A mutable copy for the batch functions (CHANGEALBUMPATHS upper-cases
// what it is given).
std::vector<char> batchText(const std::string& text);

// A batch's failed save, told by its cause; `work` names what was not
// written ("merge"), `kept` what the file holds instead.
std::string batchWriteFailure(const std::string& target, FileCause cause, int error,
                              const std::string& work, const std::string& kept);

// "NEW is not a folder on this machine" when `folder` (`given` made
// absolute) is none, for the host to warn of; empty when it is one.
std::string notAFolderWarning(const std::string& given, const std::string& folder);

}  // namespace ops
