// Brackets a batch of album work (the palette is held for its duration).
#pragma once

void beginBatch();
void endBatch();
// Nesting depth, for hosts and tests.
int batchDepth();
