#include "sim/serialline.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::uint64_t NanosecondsPerByte10 = 10'000'000'000; // 10 bit times × 1 s

// When n bytes sent back to back at the rate have crossed the line (rounded up to the
// nanosecond); split so that no product overflows.
std::chrono::nanoseconds LineTime(std::uint64_t n, int rate) {
    const auto r = static_cast<std::uint64_t>(rate);
    const std::uint64_t whole = n / r * NanosecondsPerByte10;
    const std::uint64_t part = (n % r * NanosecondsPerByte10 + r - 1) / r;
    return std::chrono::nanoseconds(whole + part);
}

// How many bytes cross the line in the time at the rate.
std::uint64_t BytesIn(Clock::duration elapsed, int rate) {
    const auto r = static_cast<std::uint64_t>(rate);
    const auto ns = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::nanoseconds(elapsed).count()));
    return ns / NanosecondsPerByte10 * r + ns % NanosecondsPerByte10 * r / NanosecondsPerByte10;
}

} // namespace

std::string AdapterConfig::Text() const {
    if (!Enabled)
        return "no adapter";
    const auto ms = [](std::chrono::microseconds value) {
        return std::to_string(value.count() / 1000);
    };
    return "latency=" + ms(Latency) + " delay=" + ms(Delay);
}

bool AdapterConfig::SetOption(const std::string &word) {
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    if (equals == std::string::npos || (name != "latency" && name != "delay"))
        return false;
    const std::string value = word.substr(equals + 1);
    unsigned ms = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (error != std::errc() || end != value.data() + value.size() || value.empty() || ms > 10000)
        throw std::runtime_error("bad " + name + " \"" + value + "\" (milliseconds, 0 to 10000)");
    (name == "latency" ? Latency : Delay) = std::chrono::milliseconds(ms);
    Enabled = true;
    return true;
}

SerialLine::SerialLine(std::function<int()> rate, std::function<bool()> hostFlowControl,
                       std::function<Clock::time_point()> clock)
    : FRate(std::move(rate))
    , FHostFlowControl(std::move(hostFlowControl))
    , FClock(std::move(clock)) {}

void SerialLine::Clear() {
    FLine.clear();
    FRunCrossed = 0;
    FLineFree = {};
    FHeld.clear();
    FReady.clear();
    FBlocked = false;
    FHost.clear();
    FHostLineFree = {};
    FDelivering.reset();
    FFlow.clear();
    FStopped = false;
}

Clock::time_point SerialLine::Now() const {
    return FDelivering ? *FDelivering : FClock();
}

SerialLine::Duration SerialLine::ByteTime() const {
    const int rate = FRate();
    return rate > 0 ? std::chrono::duration_cast<Duration>(LineTime(1, rate)) : Duration::zero();
}

Clock::time_point SerialLine::PassTime(std::size_t k) const {
    const int rate = FRate();
    if (rate <= 0)
        return FRunStart;
    return FRunStart + std::chrono::duration_cast<Duration>(LineTime(FRunCrossed + k + 1, rate));
}

// ---- device to host ----

void SerialLine::FromDevice(std::string_view bytes) {
    if (bytes.empty())
        return;
    const Clock::time_point at = Now();
    Advance(at);
    if (FLine.empty()) {
        FRunStart = std::max(at, FLineFree);
        FRunCrossed = 0;
    }
    const std::size_t first = FLine.size();
    FLine.append(bytes);
    if (bytes.find_first_of(std::string_view("\x11\x13", 2)) == std::string_view::npos ||
        !FHostFlowControl())
        return;
    for (std::size_t k = first; k < FLine.size(); ++k) {
        if (FLine[k] == XOff || FLine[k] == XOn)
            FFlow.push_back({PassTime(k), FLine[k] == XOff});
    }
}

void SerialLine::Release() {
    FReady += FHeld;
    FHeld.clear();
}

void SerialLine::Advance(Clock::time_point now) {
    const int rate = FRate();
    std::size_t crossed = FLine.size();
    if (rate > 0) {
        const std::uint64_t total = BytesIn(now - FRunStart, rate);
        crossed = static_cast<std::size_t>(
            std::min<std::uint64_t>(FLine.size(), total > FRunCrossed ? total - FRunCrossed : 0));
    }
    if (FAdapter.Enabled) {
        for (std::size_t k = 0; k < crossed; ++k) {
            const Clock::time_point at = PassTime(k);
            if (!FHeld.empty() && at >= FHeldSince + FAdapter.Latency)
                Release();
            if (FHeld.empty())
                FHeldSince = at;
            FHeld += FLine[k];
            if (FHeld.size() == AdapterConfig::PacketBytes)
                Release();
        }
    } else {
        FHeld.append(FLine, 0, crossed);
    }
    if (crossed > 0) {
        FLineFree = PassTime(crossed - 1);
        FLine.erase(0, crossed);
        FRunCrossed += crossed;
    }
    if (FAdapter.Enabled) {
        if (!FHeld.empty() && now >= FHeldSince + FAdapter.Latency)
            Release();
    } else if (FLine.empty() || FHeld.size() >= GroupBytes()) {
        Release();
    }
}

std::size_t SerialLine::GroupBytes() const {
    const int rate = FRate();
    return static_cast<std::size_t>(
        std::max<std::int64_t>(1, std::int64_t{rate} * GroupSpan.count() / 10'000));
}

std::string_view SerialLine::Ready(Clock::time_point now) {
    Advance(now);
    return FReady;
}

void SerialLine::Written(std::size_t count, bool blocked) {
    FReady.erase(0, count);
    FBlocked = blocked && !FReady.empty();
}

// ---- host to device ----

void SerialLine::FromHost(std::string_view bytes, Clock::time_point now) {
    if (bytes.empty())
        return;
    const Duration delay = FAdapter.Enabled ? Duration(FAdapter.Delay) : Duration::zero();
    FHost.push_back({std::string(bytes), 0, now + delay});
}

std::optional<Clock::time_point> SerialLine::NextHostStart() const {
    if (FHost.empty())
        return std::nullopt;
    Clock::time_point start = std::max(FHost.front().Ready, FHostLineFree);
    bool stopped = FStopped;
    for (const FlowEvent &event : FFlow) {
        if (event.At > start) {
            if (!stopped)
                break;
            // Stopped when the byte would start: it waits for this event.
            start = event.At;
        }
        stopped = event.Stop;
    }
    if (stopped)
        return std::nullopt;
    return start;
}

void SerialLine::ApplyFlowEvents(Clock::time_point upTo) {
    while (!FFlow.empty() && FFlow.front().At <= upTo) {
        FStopped = FFlow.front().Stop;
        FFlow.pop_front();
    }
}

void SerialLine::DeliverToDevice(Clock::time_point now, const std::function<void(char)> &deliver) {
    const Duration byteTime = ByteTime();
    while (const std::optional<Clock::time_point> start = NextHostStart()) {
        const Clock::time_point arrival = *start + byteTime;
        if (arrival > now)
            break;
        ApplyFlowEvents(*start);
        HostChunk &chunk = FHost.front();
        const char byte = chunk.Bytes[chunk.Taken++];
        if (chunk.Taken == chunk.Bytes.size())
            FHost.pop_front();
        FHostLineFree = arrival;
        FDelivering = arrival;
        deliver(byte);
    }
    FDelivering.reset();
    if (FHost.empty())
        ApplyFlowEvents(now);
}

// ---- both ----

Clock::time_point SerialLine::NextWake(Clock::time_point now) const {
    Clock::time_point wake = Clock::time_point::max();
    if (!FReady.empty() && !FBlocked)
        wake = now;
    if (FAdapter.Enabled) {
        // The held packet goes when its timer runs out or its last byte is across.
        const std::size_t room = AdapterConfig::PacketBytes - FHeld.size();
        Clock::time_point held =
            FHeld.empty() ? Clock::time_point::max() : FHeldSince + FAdapter.Latency;
        if (FHeld.empty() && !FLine.empty())
            held = PassTime(0) + FAdapter.Latency;
        if (FLine.size() >= room)
            held = std::min(held, PassTime(room - 1));
        wake = std::min(wake, held);
    } else if (!FLine.empty()) {
        const std::size_t group = GroupBytes();
        const std::size_t need = group > FHeld.size() ? group - FHeld.size() : 1;
        wake = std::min(wake, PassTime(std::min(FLine.size(), need) - 1));
    }
    if (const std::optional<Clock::time_point> start = NextHostStart()) {
        // A group of the host's bytes: at most GroupSpan of line time, or what is queued.
        const Duration byteTime = ByteTime();
        Clock::time_point last =
            *start + byteTime * (FHost.front().Bytes.size() - FHost.front().Taken);
        for (std::size_t i = 1; i < FHost.size(); ++i)
            last = std::max(last, FHost[i].Ready) + byteTime * FHost[i].Bytes.size();
        wake = std::min(wake, std::min(*start + byteTime + GroupSpan, last));
    }
    return wake;
}

} // namespace sim
