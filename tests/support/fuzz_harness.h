// The readers driven by arbitrary bytes: one entry per fuzz target. The
// fuzz programs (tests/fuzz) and the test that replays the inputs they
// found (tests/test_fuzz_regressions.cpp) run the very same code.
//
//   std::string failure = runFuzzInput(FuzzTarget::Album, data, size);
//   if (!failure.empty()) ...  // a check did not hold: `failure` says which
//
// Each entry writes the bytes to a scratch file of its own process (the
// settings directory points into that scratch directory too, so no file
// of the user's is ever read), runs the reader, and checks what it must
// promise for any input: a result code from the documented set, a state
// that can be walked and destroyed, and for input that is accepted, a
// write that gives back the same bytes or the same album. Crashes, leaks
// and overruns are left to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FuzzTarget {
    Album,     // a whole album file through TAlbum::initialize
    Header,    // the 70-byte header through TAlbum::readHeader
    Group,     // a group record with its tabs and pictures
    Sections,  // a bag manager section followed by a dictionary section
    Settings,  // a settings file through GetPrivateProfileString
    Metadata,  // a picture file through readPictureInfo
};

constexpr FuzzTarget kFuzzTargets[] = {FuzzTarget::Album,    FuzzTarget::Header,
                                       FuzzTarget::Group,    FuzzTarget::Sections,
                                       FuzzTarget::Settings, FuzzTarget::Metadata};

// "album", "header", "group", "sections", "settings", "metadata": the names of the
// fuzz programs (fuzz_<name>) and of their corpus folders.
const char* fuzzTargetName(FuzzTarget target);
bool fuzzTargetFromName(const std::string& name, FuzzTarget& target);

// The number of folders the group target's bag manager holds: pictures of
// a group record may name folder ids below it.
constexpr int kFuzzGroupFolders = 8;

// Runs one input; empty when every check held, else the check that failed.
std::string runFuzzInput(FuzzTarget target, const std::uint8_t* data, std::size_t size);
