// The engine's one message, the duplicate-picture warning, as a line on
// standard error when no operation takes it as its own.
#include "ops/engine_messages.h"

#include "cli/commands.h"
#include "cli/output.h"

namespace cli {

void installMessageSink() {
    ops::installEngineMessages([](const std::string& text) { message(text); });
}

}  // namespace cli
