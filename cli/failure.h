// How a command ends: its exit status, and the one sentence a failure
// leaves on standard error.
#pragma once

#include <string>

#include "ops/refusal.h"

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;  // the command ran and found a problem
constexpr int kExitUsage = 2;    // the command line was wrong

// A failure of the command line itself, beside the operations' refusals.
struct Failure {
    std::string message;
    int status = kExitProblem;
};
[[noreturn]] void fail(std::string message, int status = kExitProblem);

// The exit status an operation's refusal ends the command with.
int exitStatus(ops::Kind kind);

}  // namespace cli
