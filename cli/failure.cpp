/*
 * Command-line failures travel as thrown Failure values; of the refusals, only Usage exits with 2.
 */
#include "cli/failure.h"

#include <utility>

namespace cli {

void fail(std::string message, int status) {
    throw Failure{std::move(message), status};
}

int exitStatus(ops::Kind kind) {
    return kind == ops::Kind::Usage ? kExitUsage : kExitProblem;
}

}  // namespace cli
