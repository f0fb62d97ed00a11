// What the shared library exports. The library is compiled with hidden
// visibility; the classes and functions of the public headers carry
// ALBUM_API and are all a host can reach in libalbumengine.so. The same
// mark on the host's side of the headers keeps their type information and
// virtual tables those of the library. A build that compiles the engine's
// sources into something of its own may define ALBUM_API beforehand.
#pragma once

#ifndef ALBUM_API
#if defined(__GNUC__) || defined(__clang__)
#define ALBUM_API __attribute__((visibility("default")))
#else
#define ALBUM_API
#endif
#endif
