// Fault injection for tests: make the Nth operation of a kind fail.
#pragma once

enum class FaultKind { Open, Read, Write, Sync, Close, Rename, Count };

// Arms a fault: the `nth` (from 1) operation of `kind` from now on fails.
// 0 disarms. Operations are counted per kind while a fault is armed.
void armFault(FaultKind kind, int nth);
void disarmFaults();
// Called by the layer before each operation; true when it must fail.
bool faultTriggered(FaultKind kind);
// How many operations of `kind` ran since the last arm/disarm.
int faultCount(FaultKind kind);
