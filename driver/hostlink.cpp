#include "driver/hostlink.h"

#include "serial/linkframe.h"

#include <algorithm>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Some devices idle their line high; a 0xFF between frames is no answer.
constexpr std::uint8_t IdleByte = 0xFF;
// How many answers a device may still hold before it counts as babbling.
constexpr int MaxDrainedAnswers = 3;

std::chrono::milliseconds Left(Clock::time_point deadline) {
    return std::max(0ms,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

} // namespace

THostLink::THostLink(IByteTransport &transport, const std::atomic<bool> *cancelled)
    : FTransport(transport)
    , FCancelled(cancelled) {}

bool THostLink::Send(std::string_view bytes) {
    FLogger.WriteTxData(bytes);
    return FTransport.Write(bytes);
}

std::optional<std::uint8_t> THostLink::ReadByte(std::chrono::milliseconds timeout) {
    if (FInput.empty()) {
        const auto deadline = Clock::now() + timeout;
        // In slices, so that a cancel from another thread ends the wait soon; a zero time-out
        // still takes what has arrived.
        do {
            if (Cancelled())
                return std::nullopt;
            FInput = FTransport.Read(256, std::min(Left(deadline), CancelSlice));
        } while (FInput.empty() && Clock::now() < deadline && FTransport.IsOpen());
        if (FInput.empty())
            return std::nullopt;
        FLogger.WriteRxData(FInput);
    }
    const auto byte = static_cast<std::uint8_t>(FInput.front());
    FInput.erase(0, 1);
    return byte;
}

THostLink::Reply THostLink::ReadControl(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto byte = ReadByte(Left(deadline));
        if (!byte)
            return Reply::Nothing;
        if (*byte == static_cast<std::uint8_t>(linkframe::ACK))
            return Reply::Ack;
        if (*byte == static_cast<std::uint8_t>(linkframe::NAK))
            return Reply::Nak;
        if (*byte != IdleByte)
            return Reply::Other;
        // A line that idles high past the wait is as good as silent.
        if (Clock::now() >= deadline)
            return Reply::Nothing;
    }
}

THostLink::Frame THostLink::ReadFrame(std::chrono::milliseconds firstByteTimeout,
                                      std::string &data) {
    const auto deadline = Clock::now() + firstByteTimeout;
    bool noise = false;
    for (;;) {
        // After noise, a pause of one byte time-out ends the wait: the answer is not coming.
        const auto byte =
            ReadByte(noise ? std::min(Left(deadline), FSettings.ByteTimeout) : Left(deadline));
        if (!byte)
            return noise ? Frame::Noise : Frame::Nothing;
        if (*byte == static_cast<std::uint8_t>(linkframe::STX))
            break;
        if (*byte != IdleByte)
            noise = true;
        // Noise or an idle-high line that goes on past the wait ends it all the same.
        if (Clock::now() >= deadline)
            return noise ? Frame::Noise : Frame::Nothing;
    }
    std::string frame(1, linkframe::STX);
    const auto length = ReadByte(FSettings.ByteTimeout);
    if (!length)
        return Frame::Cut;
    frame += static_cast<char>(*length);
    for (size_t i = 0; i <= *length; ++i) {
        const auto byte = ReadByte(FSettings.ByteTimeout);
        if (!byte)
            return Frame::Cut;
        frame += static_cast<char>(*byte);
    }
    const auto parsed = linkframe::ParseFrame(frame);
    if (parsed.Status != linkframe::FrameStatus::Valid)
        return Frame::BadLrc;
    data = parsed.Data;
    return Frame::Good;
}

int THostLink::CheckLink() {
    bool noise = false;
    int drained = 0;
    int unanswered = 0;
    const int tries = std::max(1, FSettings.MaxCommandSendCount);
    for (int attempt = 0; attempt < tries;) {
        if (!FTransport.IsOpen() || Cancelled())
            return linkresult::NoLink;
        FInput.clear();
        FTransport.Purge(FSettings.ByteTimeout);
        if (!Send(std::string(1, linkframe::ENQ)))
            return linkresult::NoLink;
        switch (ReadControl(FSettings.ByteTimeout)) {
        case Reply::Nak:
            SkipLateNaks(unanswered);
            return 0;
        case Reply::Ack: {
            // An answer the host never took: read it and acknowledge it even when damaged,
            // so that the device lets it go, then ask again.
            std::string stale;
            const Frame read = ReadFrame(std::max(FSettings.ByteTimeout, 1000ms), stale);
            if (read != Frame::Nothing && read != Frame::Cut)
                Send(std::string(1, linkframe::ACK));
            if (++drained > MaxDrainedAnswers)
                return linkresult::BadAnswer;
            break;
        }
        case Reply::Other:
            noise = true;
            ++attempt;
            break;
        case Reply::Nothing:
            ++unanswered;
            ++attempt;
            break;
        }
    }
    return noise ? linkresult::BadAnswer : linkresult::NoLink;
}

// The idle device's replies to ENQs the host gave up on may still be on their way; left
// there, one would read as the refusal of the next command, which the device did take. They
// follow each other about one byte time-out apart, as the ENQs did: two give the margin.
void THostLink::SkipLateNaks(int count) {
    for (int skipped = 0; skipped < count; ++skipped) {
        const auto byte = ReadByte(2 * FSettings.ByteTimeout);
        if (!byte)
            return;
        if (*byte != static_cast<std::uint8_t>(linkframe::NAK)) {
            FInput.insert(0, 1, static_cast<char>(*byte));
            return;
        }
    }
}

int THostLink::Exchange(std::string_view request, std::string &answer,
                        std::chrono::milliseconds answerTimeout) {
    int rc = CheckLink();
    if (rc != 0)
        return rc;
    const std::string frame = linkframe::EncodeFrame(request);
    bool accepted = false;
    for (int send = 0; send < std::max(1, FSettings.MaxCommandSendCount) && !accepted; ++send) {
        if (!Send(frame))
            return linkresult::NoLink;
        switch (ReadControl(FSettings.ByteTimeout)) {
        case Reply::Ack:
            accepted = true;
            break;
        case Reply::Nak:
        case Reply::Other:
        case Reply::Nothing:
            // The ACK may be lost, or a NAK may be a late reply to an earlier ENQ: the device
            // says by ENQ whether it took the command, and resends any answer it holds.
            FInput.clear();
            FTransport.Purge(FSettings.ByteTimeout);
            if (!Send(std::string(1, linkframe::ENQ)))
                return linkresult::NoLink;
            switch (ReadControl(FSettings.ByteTimeout)) {
            case Reply::Ack:
                accepted = true;
                break;
            case Reply::Nak:
                break;
            case Reply::Other:
                return linkresult::BadAnswer;
            case Reply::Nothing:
                return linkresult::NoLink;
            }
            break;
        }
    }
    if (!accepted)
        return linkresult::NoLink;
    const auto waitAnswer = std::max(answerTimeout, FSettings.ByteTimeout);
    for (int read = 0; read < std::max(1, FSettings.MaxAnswerReadCount); ++read) {
        switch (ReadFrame(waitAnswer, answer)) {
        case Frame::Good:
            Send(std::string(1, linkframe::ACK));
            return 0;
        case Frame::Nothing:
            return linkresult::NoLink;
        case Frame::Cut:
            rc = linkresult::NoLink;
            break;
        case Frame::Noise:
        case Frame::BadLrc:
            rc = linkresult::BadAnswer;
            break;
        }
        // A damaged or cut answer, which the device still holds: NAK it and ask for it again.
        FInput.clear();
        Send(std::string(1, linkframe::NAK));
        if (!Send(std::string(1, linkframe::ENQ)))
            return linkresult::NoLink;
        if (ReadControl(FSettings.ByteTimeout) != Reply::Ack)
            return rc;
    }
    return rc;
}
