#pragma once

#include "core/errors.h"
#include "core/log.h"

#include <QString>
#include <deque>
#include <memory>
#include <string>

class TSerialPort;

// A command the bootloader answered with a return code other than 0 after all attempts; the
// message is "ISP Error: " + code + ", " + its text.
class EISPError : public Exception {
public:
    EISPError(QString ACommand, int ACode, QString AMessage)
        : Exception(std::move(AMessage))
        , FCommand(std::move(ACommand))
        , FCode(ACode) {}
    // The command line without CR LF.
    const QString &Command() const { return FCommand; }
    // The return code; 0 when it was not a number.
    int Code() const { return FCode; }

private:
    QString FCommand;
    int FCode;
};

// The conversation with an LPC ROM bootloader: synchronisation, commands answered by a return
// code, and data blocks carried as UU lines with checksums. Held through shared pointers.
class IISPProtocol {
public:
    virtual ~IISPProtocol() = default;

    // Sends a command line (without CR LF) and requires return code 0; the answer lines that
    // follow it are left for ReadLine. AExpectedLines: answer lines after the return code.
    virtual void SendCommand(const QString &AStr, int AExpectedLines) = 0;
    // Sends a command with no answer lines that nothing sent after it depends on. A carrier
    // that sends ahead checks its return code before it reads any later answer, or at Settle,
    // with the attempts and errors of SendCommand; the others send it with SendCommand.
    virtual void PostCommand(const QString &AStr) = 0;
    // Reads and checks everything still on its way back.
    virtual void Settle() = 0;
    // Whether lines sent are still to be checked.
    virtual bool Unsettled() const = 0;
    virtual void Reset() = 0;
    virtual void Hello() = 0;
    // Any thread: interrupts a running exchange.
    virtual void Cancel() = 0;
    // One answer line, CR LF included.
    virtual QString ReadLine() = 0;
    // Sends one block after a "W" command.
    virtual void SendData(const std::string &AStr) = 0;
    // Receives one block after a "R" command.
    virtual std::string ReadData(int Size) = 0;
    virtual int GetMaxResendCount() const = 0;
    virtual void SetMaxResendCount(int AValue) = 0;
};

using IISPProtocolPtr = std::shared_ptr<IISPProtocol>;

// The ISP conversation both carriers share: commands answered by a return code, and data
// blocks carried as UU lines with checksums, relying on the bootloader's echo of every line.
// A carrier supplies how lines and characters travel.
class TISPLineProtocol : public IISPProtocol {
public:
    void SendCommand(const QString &AStr, int AExpectedLines) override;
    void PostCommand(const QString &AStr) override { SendCommand(AStr, 0); }
    void Settle() override {}
    bool Unsettled() const override { return false; }
    void Hello() override;
    void SendData(const std::string &AStr) override;
    std::string ReadData(int Size) override;
    int GetMaxResendCount() const override { return FMaxResendCount; }
    void SetMaxResendCount(int AValue) override { FMaxResendCount = AValue; }

    // SendData of hex text.
    void SendDataHex(const QString &AStr);

protected:
    explicit TISPLineProtocol(const QString &ALoggerName);

    // Writes a line and requires the bootloader to echo it. AExpectedLines: the answer lines
    // after the echo that the caller reads next.
    virtual void Send(const QString &AStr, int AExpectedLines) = 0;
    // Writes the text without waiting for an echo.
    virtual void Send2(const QString &AStr) = 0;
    virtual char ReadChar() = 0;
    // The rest of the synchronisation answer after its first character.
    virtual QString ReadSyncRest() = 0;
    virtual void Purge() = 0;
    // After a return code other than 0: reads the lines the bootloader sends with it; false
    // when another attempt cannot help.
    bool ReadFailure(const QString &ACommand, const QString &ACode);
    // Raises EISPError for the command and code on the last attempt, else logs it.
    void ReportFailure(const QString &ACommand, const QString &ACode, bool ALastAttempt);

    TLogger FLogger;

private:
    int FMaxResendCount = 2;
};

// The ISP line protocol on a serial port.
class TISPProtocol : public TISPLineProtocol {
public:
    // The port is not owned; its user configures and opens it.
    explicit TISPProtocol(TSerialPort &APort);

    void Reset() override;
    void Cancel() override;
    QString ReadLine() override;

protected:
    void Send(const QString &AStr, int AExpectedLines) override;
    void Send2(const QString &AStr) override;
    char ReadChar() override;
    QString ReadSyncRest() override { return ReadLine(); }
    void Purge() override;

private:
    TSerialPort &FPort;
};

// The ISP line protocol on a serial port, sending ahead. A line goes out without waiting for
// its echo, and a posted command without waiting for its return code; what comes back is read
// and checked in the order it comes before any later answer is taken. The engine waits only
// where an answer decides what to send next: a command's return code before its data, a data
// block's OK or RESEND, a read block's checksum. The lines on the wire are those of
// TISPProtocol, in the same order, and so are the messages and log lines.
//
// On an unexpected answer it sends nothing more, reads what the lines still on their way bring
// back, returns the bootloader to its command handler with ESC, and then fails, or sends the
// failed command again followed by the lines that came after it, as TISPProtocol would retry.
// Only command lines ever follow a posted command: data lines go after their command's return
// code, as the manuals ask.
class TISPPipelinedProtocol : public TISPProtocol {
public:
    explicit TISPPipelinedProtocol(TSerialPort &APort);

    void Reset() override { FSent.clear(); }
    QString ReadLine() override;
    void PostCommand(const QString &AStr) override;
    void Settle() override;
    bool Unsettled() const override { return !FSent.empty(); }
    void SendData(const std::string &AStr) override;
    std::string ReadData(int Size) override;

protected:
    void Send(const QString &AStr, int AExpectedLines) override;
    // Only between exchanges: bytes still on their way are expected, not stale.
    void Purge() override;

private:
    // A line sent and not yet settled.
    struct TSentLine {
        QString Text;        // as sent, CR LF included: its echo
        int Answers = 0;     // answer lines after the echo, read by the caller
        bool Posted = false; // a posted command: its return code is checked here
        int Attempt = 1;
        bool Echoed = false;
    };

    // Reads and checks what came back for the lines sent ahead, up to the first answer line a
    // caller waits for.
    void CatchUp();
    // A posted command answered ACode: recovers, then raises or sends it again.
    void PostedFailed(TSentLine AFailed, const QString &ACode);
    // Reads what the lines still on their way bring back.
    void Drain(const std::deque<TSentLine> &ALines);
    // Drops the lines whose echo and wanted answers a caller has read.
    void ForgetAnswered();
    // ESC to the bootloader, its echo, and a purge: the command handler waits for a new line.
    void Escape();
    void SendAgain(TSentLine ALine);

    std::deque<TSentLine> FSent;
};
