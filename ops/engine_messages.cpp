/*
 * Hands message-box text to the innermost capture on the raising thread, or else to the host.
 */
#include "ops/engine_messages.h"

#include <memory>

#include "platform/system/winapi.h"

namespace ops {

namespace {

thread_local EngineMessages* capture = nullptr;

}  // namespace

void installEngineMessages(EngineMessageSink other) {
    auto host = std::make_shared<EngineMessageSink>(std::move(other));
    setMessageBoxSink([host](HWND, const char* text, const char*, unsigned) {
        const std::string line = text != nullptr ? text : "";
        if (capture != nullptr) {
            capture->add(line);
        } else if (*host) {
            (*host)(line);
        }
        return IDOK;
    });
}

EngineMessages::EngineMessages(bool keep) : keep_(keep), outer_(capture) {
    capture = this;
}

EngineMessages::~EngineMessages() {
    // Captures nest like a stack: ending an outer one before its inner one would leave `capture`
    // pointing at a dead object.
    capture = outer_;
}

}  // namespace ops
