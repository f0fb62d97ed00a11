// What a host sets up before it uses the engine: where settings are read
// and where the engine's messages, cursor and progress go. The library
// never prints; without sinks of the host's own it writes message boxes to
// stderr, keeps the cursor to itself and shows no progress.
//
//   setSettingsDirectory(dir)      the folder of the settings files
//                                  (default $XDG_CONFIG_HOME, else ~/.config)
//   setMessageBoxSink(sink, text)  message boxes; an empty sink restores stderr
//   setCursorSink(sink)            the wait cursor around long work
//   setMeterDisplay(display)       progress meters (a MeterDisplay subclass)
//
// They are declared where the library itself reads them; this header is
// the host's one way in.
#pragma once

#include "platform/print/metrdlg.h"
#include "platform/system/winapi.h"
