// The events pushed to every open page: numbered, kept for a while so a
// page that reconnects catches up, and handed to each waiting stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace serve {

class EventHub {
public:
    struct Event {
        std::uint64_t id = 0;
        std::string data;  // one line of JSON
    };

    // Numbers and keeps the event, and wakes every waiting stream.
    void publish(nlohmann::json event);
    // The events after `after`, waiting up to `waitMs` for one to come.
    // Empty after the wait, or once the hub is closed. `missed` is set
    // when events after `after` were dropped already (the page must then
    // read the whole state again).
    std::vector<Event> since(std::uint64_t after, int waitMs, bool& missed);
    // Calls `wake` once, when an event after `after` is kept or the hub
    // closes: at once (on this thread) when that is so already, else on
    // the thread that publishes or closes. For streams that wait without
    // a thread of their own.
    void notify(std::uint64_t after, std::function<void()> wake);
    std::uint64_t last() const;
    // Wakes and ends every stream; no more events are kept.
    void close();
    bool closed() const;

    // The events kept: at most this many, and of at most this many bytes,
    // so that hours of editing keep no more than minutes do.
    static constexpr std::size_t kKept = 4096;
    static constexpr std::size_t kKeptBytes = 256 * 1024;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Event> events_;
    std::size_t keptBytes_ = 0;
    std::vector<std::function<void()>> waiting_;
    std::uint64_t next_ = 1;
    bool closed_ = false;
};

}  // namespace serve
