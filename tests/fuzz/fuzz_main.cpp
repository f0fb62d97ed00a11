// One libFuzzer program per target; FUZZ_TARGET_NAME picks which.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/objects/picture_reader.h"
#include "platform/system/winapi.h"
#include "support/fuzz_harness.h"

#ifndef FUZZ_TARGET_NAME
#error "FUZZ_TARGET_NAME names the target (album, header, group, sections, settings, metadata)"
#endif

namespace {

FuzzTarget chosenTarget() {
    FuzzTarget target{};
    if (!fuzzTargetFromName(FUZZ_TARGET_NAME, target)) {
        std::fprintf(stderr, "unknown fuzz target %s\n", FUZZ_TARGET_NAME);
        std::abort();
    }
    return target;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Nothing reaches the terminal but what the fuzzer itself prints.
    setMessageBoxSink([](HWND, const char*, const char*, unsigned) { return IDOK; });
    setCursorSink([](HCURSOR) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    static const FuzzTarget target = chosenTarget();
    // Pictures are made on the reading thread for one input, on workers for
    // the next of another length: both readers see every kind of damage.
    PictureReader::setParallelFrom(size % 2 == 0 ? 0 : std::uint64_t(-1));
    const std::string failure = runFuzzInput(target, data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "fuzz_%s: check failed: %s\n", FUZZ_TARGET_NAME, failure.c_str());
        std::abort();
    }
    return 0;
}
