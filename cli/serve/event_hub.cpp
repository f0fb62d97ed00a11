/*
 * Numbers events from 1, keeps the latest ones, and lets readers ask for those after the last
 * number they saw. One mutex guards all the state. Waiting callbacks are swapped out under it and
 * called after it is released, so a callback may itself call the hub.
 */
#include "cli/serve/event_hub.h"

#include <chrono>

namespace serve {

void EventHub::publish(nlohmann::json event) {
    std::vector<std::function<void()>> woken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        const std::uint64_t id = next_++;
        event["seq"] = id;
        events_.push_back(
            {id, event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
        keptBytes_ += events_.back().data.size();
        // One event stays even if it alone exceeds the byte limit, so the newest can still be
        // read.
        while (events_.size() > 1 && (events_.size() > kKept || keptBytes_ > kKeptBytes)) {
            keptBytes_ -= events_.front().data.size();
            events_.pop_front();
        }
        woken.swap(waiting_);
        wake_.notify_all();
    }
    for (auto& wake : woken) wake();
}

void EventHub::notify(std::uint64_t after, std::function<void()> wake) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With next_ at 6 the last event is 5: a reader that saw 5 waits, one that saw 4 is woken
        // at once.
        if (!closed_ && next_ - 1 <= after) {
            waiting_.push_back(std::move(wake));
            return;
        }
    }
    wake();
}

std::vector<EventHub::Event> EventHub::since(std::uint64_t after, int waitMs, bool& missed) {
    std::unique_lock<std::mutex> lock(mutex_);
    missed = false;
    wake_.wait_for(lock, std::chrono::milliseconds(waitMs),
                   [&] { return closed_ || next_ - 1 > after; });
    std::vector<Event> out;
    if (closed_) return out;
    // With 5 to 9 kept, a reader at 3 has missed 4, while one at 4 has missed nothing.
    if (!events_.empty() && events_.front().id > after + 1) missed = true;
    for (const Event& e : events_) {
        if (e.id > after) out.push_back(e);
    }
    return out;
}

std::uint64_t EventHub::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_ - 1;
}

void EventHub::close() {
    std::vector<std::function<void()>> woken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        events_.clear();
        keptBytes_ = 0;
        woken.swap(waiting_);
        wake_.notify_all();
    }
    for (auto& wake : woken) wake();
}

bool EventHub::closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

}  // namespace serve
