// The engine's message box (its one message: the duplicate-picture
// warning) as the operations see it. The sink is process-wide, so no
// operation swaps it; instead the one sink installed at the host's start
// hands a message raised on a thread where an EngineMessages lives to
// that capture, which the operation returns as data, and any other to the
// host.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ops {

using EngineMessageSink = std::function<void(const std::string& text)>;

// Installs the process-wide message-box sink, once, before any operation
// runs. `other` takes the messages raised outside every capture; empty:
// they go nowhere.
void installEngineMessages(EngineMessageSink other);

// The engine's messages raised on this thread while it lives (an inner
// capture takes them from an outer one until it ends). Without `keep` they
// are only kept from the host, not held.
class EngineMessages {
public:
    explicit EngineMessages(bool keep = true);
    ~EngineMessages();
    EngineMessages(const EngineMessages&) = delete;
    EngineMessages& operator=(const EngineMessages&) = delete;

    void add(const std::string& text) {
        if (keep_) texts_.push_back(text);
    }
    std::vector<std::string> take() { return std::move(texts_); }

private:
    std::vector<std::string> texts_;
    bool keep_;
    EngineMessages* outer_;
};

}  // namespace ops
