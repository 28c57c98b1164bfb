#pragma once

// Calls that must end by themselves, tested without a clock in the verdict: the call runs on a
// thread of its own, and if it has not ended after a wait far longer than it needs, the test
// removes what keeps it going (silences the line) so that the thread can be joined, and fails.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

inline bool EndsBeforeUnblocked(const std::function<void()> &Call,
                                const std::function<void()> &Unblock,
                                std::chrono::seconds Wait = std::chrono::seconds(60)) {
    std::promise<void> Done;
    std::future<void> Ended = Done.get_future();
    std::thread Caller([&] {
        Call();
        Done.set_value();
    });
    const bool InTime = Ended.wait_for(Wait) == std::future_status::ready;
    if (!InTime)
        Unblock();
    Caller.join();
    return InTime;
}
