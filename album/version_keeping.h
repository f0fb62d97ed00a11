// The save's side of an album's versions (album/versions.h): keeping the
// file a save has just replaced, and pruning the oldest beyond the limits.
#pragma once

#include <string>

#include "album/versions.h"

namespace versions {

// What replaced the file being kept.
struct Edit {
    std::string description;
    long categories = -1;  // of the album the save wrote
    long pictures = -1;
    Written written;
};

struct KeepOutcome {
    Cause cause = Cause::Kept;
    int error = 0;
    long number = 0;  // the version made; 0 when none
};

// Moves `replacedPath`, the file the save over `target` has just replaced
// (under the temporary name, in the target's folder), into the target's
// versions folder as a new version, then prunes. Whatever goes wrong, the
// file no longer has its temporary name afterwards: kept, or removed as a
// save without versions removes it. Never touches `target`.
KeepOutcome keepReplaced(const char* replacedPath, const char* target, const Edit& edit);

}  // namespace versions
