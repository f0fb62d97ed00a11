// The palette is held while a batch of album work runs; batches nest.
#include "platform/palette/palette.h"

namespace {
int depth = 0;
}

void beginBatch() {
    ++depth;
}

void endBatch() {
    // An unmatched end must not leave the palette released twice.
    if (depth > 0) --depth;
}

int batchDepth() {
    return depth;
}
