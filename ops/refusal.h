// How an operation says no: one sentence and what kind of no it is, which
// each host answers in its own terms (the command line with an exit
// status, the server with an HTTP status).
#pragma once

#include <string>

namespace ops {

enum class Kind {
    Usage,     // the request is malformed: an empty name, options that clash
    Invalid,   // a value given cannot be used: a file that is not there, a name too long
    NotFound,  // the album holds no such category or picture
    Conflict,  // it clashes with what the album holds: a name taken, a picture there already
    ReadOnly,  // the album cannot be written now: read-only, or held by another program
    Failed,    // the album or the system failed: a save, memory
};

// Thrown by every operation that refuses; nothing was changed unless the
// sentence says so.
struct Refusal {
    Kind kind = Kind::Failed;
    std::string message;
};

[[noreturn]] void refuse(Kind kind, std::string message);

}  // namespace ops
