/*
 * Throws the kind and sentence given as a Refusal.
 */
#include "ops/refusal.h"

#include <utility>

namespace ops {

void refuse(Kind kind, std::string message) {
    throw Refusal{kind, std::move(message)};
}

}  // namespace ops
