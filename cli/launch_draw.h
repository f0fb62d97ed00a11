// album-draw: the album command with the commands that draw (print, serve).
// album itself is built without them, so that it starts without the imaging
// libraries, and hands them over to album-draw in the same process.
#pragma once

namespace cli {

// Where album-draw is: beside the running program (the build tree), then
// where it is installed, found from the running program's folder (an
// install under another prefix) and at the configured prefix. Empty when
// none holds it.
const char* drawingProgram();

// Replaces this process by album-draw with the same arguments; returns only
// when it could not be started, having said why.
void runDrawingProgram(char** argv);

}  // namespace cli
