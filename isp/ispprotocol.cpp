#include "isp/ispprotocol.h"

#include "isp/ispcoding.h"
#include "serial/serialport.h"

#include <algorithm>

namespace {

// Far longer than any line of the bootloader (a UU line is 61 characters and CR LF).
constexpr std::size_t MaxLineLength = 512;

const QString CRLF = QStringLiteral("\r\n");
const QString Escape = QString(QChar(0x1B));

// A return code as a number; 0 when it is not one.
int CodeValue(const QString &Code) {
    bool Ok = false;
    const int Value = Code.toInt(&Ok);
    return Ok ? Value : 0;
}

QString ErrorText(const QString &Code) {
    return QStringLiteral("ISP Error: %1, %2").arg(Code, isp::ISPErrorText(CodeValue(Code)));
}

} // namespace

TISPLineProtocol::TISPLineProtocol(const QString &ALoggerName)
    : FLogger(ALoggerName) {}

TISPProtocol::TISPProtocol(TSerialPort &APort)
    : TISPLineProtocol(QStringLiteral("TISPProtocol"))
    , FPort(APort) {}

char TISPProtocol::ReadChar() {
    const char C = static_cast<char>(FPort.ReadByte());
    FLogger.Debug(QStringLiteral("<- ") + QChar::fromLatin1(C));
    return C;
}

QString TISPProtocol::ReadLine() {
    std::string Line;
    while (!(Line.size() >= 2 && Line[Line.size() - 2] == '\r' && Line.back() == '\n')) {
        // A line that never ends (a port that keeps sending) is no answer of a bootloader.
        if (Line.size() >= MaxLineLength)
            throw Exception(QStringLiteral("Некорректный ответ"));
        Line += static_cast<char>(FPort.ReadByte());
    }
    const QString Text = isp::BytesToUnicode(Line);
    FLogger.Debug(QStringLiteral("<- ") + Text.trimmed());
    return Text;
}

void TISPProtocol::Send(const QString &AStr, int) {
    Send2(AStr);
    if (ReadLine() != AStr)
        throw Exception(QStringLiteral("Некорректный ответ"));
}

void TISPProtocol::Send2(const QString &AStr) {
    FLogger.Debug(QStringLiteral("-> ") + AStr.trimmed());
    FPort.Write(isp::UnicodeToBytes(AStr));
}

void TISPProtocol::Purge() {
    FPort.Purge();
}

void TISPProtocol::Reset() {}

void TISPProtocol::Cancel() {
    FLogger.Debug(QStringLiteral("Cancel"));
    FPort.Cancel();
}

void TISPLineProtocol::Hello() {
    Reset();
    Send2(QStringLiteral("?"));
    const char C = ReadChar();
    try {
        if (C != '?' && ReadSyncRest().trimmed() == QStringLiteral("ynchronized")) {
            Send(QStringLiteral("Synchronized") + CRLF, 1);
            ReadLine();
        }
    } catch (...) {
        // The bootloader may already be synchronised and answer differently; ESC below brings
        // it to its command handler either way.
    }
    Send2(Escape);
    try {
        ReadChar();
    } catch (...) {
        // Nothing to read back is as good as the echo of ESC.
    }
    Purge();
}

void TISPLineProtocol::SendCommand(const QString &AStr, int AExpectedLines) {
    for (int Attempt = 1; Attempt <= FMaxResendCount; ++Attempt) {
        Purge();
        Send(AStr + CRLF, AExpectedLines + 1);
        const QString Code = ReadLine().trimmed();
        if (Code == QStringLiteral("0"))
            return;
        const bool Retry = ReadFailure(AStr, Code);
        ReportFailure(AStr, Code, !Retry || Attempt == FMaxResendCount);
    }
}

bool TISPLineProtocol::ReadFailure(const QString &ACommand, const QString &ACode) {
    const isp::FailedCommand Failure = isp::FailureOf(ACommand, CodeValue(ACode));
    for (int i = 0; i < Failure.ExtraLines; ++i)
        ReadLine();
    return Failure.Retry;
}

void TISPLineProtocol::ReportFailure(const QString &ACommand, const QString &ACode,
                                     bool ALastAttempt) {
    const QString Text = ErrorText(ACode);
    if (ALastAttempt)
        throw EISPError(ACommand.trimmed(), CodeValue(ACode), Text);
    FLogger.Debug(Text);
}

void TISPLineProtocol::SendData(const std::string &AStr) {
    for (int Attempt = 1; Attempt <= FMaxResendCount; ++Attempt) {
        for (std::size_t i = 0; i < AStr.size(); i += isp::UULineBytes) {
            const std::string Slice = AStr.substr(i, isp::UULineBytes);
            FLogger.Debug(QStringLiteral("-> [") + isp::BytesToHex(Slice) + QStringLiteral("]"));
            Send(isp::BytesToUnicode(isp::UUEncode(Slice)) + CRLF, 0);
        }
        Send(QString::number(isp::BlockChecksum(AStr)) + CRLF, 1);
        const QString Answer = ReadLine().trimmed();
        if (Answer == QStringLiteral("OK"))
            return;
        if (Answer != QStringLiteral("RESEND"))
            throw Exception(QStringLiteral("Некорректные данные"));
    }
    throw Exception(QStringLiteral("Неверная CRC"));
}

std::string TISPLineProtocol::ReadData(int Size) {
    const auto Expected = static_cast<std::size_t>(std::max(Size, 0));
    // The resent block comes as the answer to RESEND: its data lines and its checksum.
    const int BlockLines = static_cast<int>((Expected + isp::UULineBytes - 1) / isp::UULineBytes);
    for (int Attempt = 1; Attempt <= FMaxResendCount; ++Attempt) {
        std::string Result;
        std::string Decoded;
        do {
            Decoded = isp::UUDecode(isp::UnicodeToBytes(ReadLine().trimmed()));
            Result += Decoded;
            FLogger.Debug(QStringLiteral("<- [") + isp::BytesToHex(Decoded) + QStringLiteral("]"));
        } while (Result.size() < Expected && Decoded.size() >= isp::UULineBytes);
        FLogger.Debug(QString::number(Result.size()));
        Result.resize(std::min(Result.size(), Expected));
        FLogger.Debug(QStringLiteral("Read Checksum"));
        std::uint64_t Sum = 0;
        try {
            bool Ok = false;
            Sum = ReadLine().trimmed().toULongLong(&Ok);
            if (!Ok)
                throw Exception(QString());
        } catch (...) {
            throw Exception(QStringLiteral("Ошибка контрольной суммы"));
        }
        if (Sum == isp::BlockChecksum(Result)) {
            Send(QStringLiteral("OK") + CRLF, 0);
            return Result;
        }
        Send(QStringLiteral("RESEND") + CRLF, BlockLines + 1);
    }
    throw Exception(QStringLiteral("Ошибка контрольной суммы"));
}

void TISPLineProtocol::SendDataHex(const QString &AStr) {
    SendData(isp::HexToBytes(AStr));
}

TISPPipelinedProtocol::TISPPipelinedProtocol(TSerialPort &APort)
    : TISPProtocol(APort) {}

void TISPPipelinedProtocol::Send(const QString &AStr, int AExpectedLines) {
    ForgetAnswered();
    Send2(AStr);
    FSent.push_back({AStr, AExpectedLines});
}

void TISPPipelinedProtocol::PostCommand(const QString &AStr) {
    if (GetMaxResendCount() <= 0)
        return;
    Purge();
    ForgetAnswered();
    Send2(AStr + CRLF);
    FSent.push_back({AStr + CRLF, 0, true});
}

void TISPPipelinedProtocol::ForgetAnswered() {
    // A caller sends again only once it has read what it wanted of the lines before.
    while (!FSent.empty() && FSent.front().Echoed && !FSent.front().Posted)
        FSent.pop_front();
}

void TISPPipelinedProtocol::Purge() {
    // A caller that moved on from a line whose echo came gives up the rest of its answer.
    if (std::all_of(FSent.begin(), FSent.end(),
                    [](const TSentLine &Line) { return Line.Echoed && !Line.Posted; })) {
        FSent.clear();
        TISPProtocol::Purge();
    }
}

QString TISPPipelinedProtocol::ReadLine() {
    CatchUp();
    const QString Line = TISPProtocol::ReadLine();
    if (!FSent.empty() && --FSent.front().Answers == 0)
        FSent.pop_front();
    return Line;
}

void TISPPipelinedProtocol::Settle() {
    CatchUp();
}

void TISPPipelinedProtocol::SendData(const std::string &AStr) {
    Settle();
    TISPProtocol::SendData(AStr);
}

std::string TISPPipelinedProtocol::ReadData(int Size) {
    Settle();
    return TISPProtocol::ReadData(Size);
}

void TISPPipelinedProtocol::CatchUp() {
    while (!FSent.empty()) {
        TSentLine &Line = FSent.front();
        if (!Line.Echoed) {
            if (TISPProtocol::ReadLine() != Line.Text) {
                FSent.clear();
                Escape();
                throw Exception(QStringLiteral("Некорректный ответ"));
            }
            Line.Echoed = true;
        }
        if (!Line.Posted) {
            if (Line.Answers > 0)
                return;
            FSent.pop_front();
            continue;
        }
        const QString Code = TISPProtocol::ReadLine().trimmed();
        TSentLine Done = std::move(FSent.front());
        FSent.pop_front();
        if (Code != QStringLiteral("0"))
            PostedFailed(std::move(Done), Code);
    }
}

void TISPPipelinedProtocol::PostedFailed(TSentLine AFailed, const QString &ACode) {
    std::deque<TSentLine> After = std::move(FSent);
    FSent.clear();
    // The code's own lines first: the lines sent after it are behind them.
    const bool Retry = ReadFailure(AFailed.Text, ACode);
    Drain(After);
    Escape();
    ReportFailure(AFailed.Text, ACode, !Retry || AFailed.Attempt >= GetMaxResendCount());
    ++AFailed.Attempt;
    SendAgain(std::move(AFailed));
    for (TSentLine &Line : After)
        SendAgain(std::move(Line));
}

void TISPPipelinedProtocol::Drain(const std::deque<TSentLine> &ALines) {
    // Only command lines follow a posted one: each brings its echo and a return code, and
    // with code 0 the answer lines it was sent for, else those of its failure.
    for (const TSentLine &Line : ALines) {
        if (!Line.Echoed)
            TISPProtocol::ReadLine();
        const QString Code = TISPProtocol::ReadLine().trimmed();
        const int Lines = Code == QStringLiteral("0")
                              ? std::max(Line.Answers - 1, 0)
                              : isp::FailureOf(Line.Text, CodeValue(Code)).ExtraLines;
        for (int i = 0; i < Lines; ++i)
            TISPProtocol::ReadLine();
    }
}

void TISPPipelinedProtocol::Escape() {
    Send2(::Escape);
    try {
        ReadChar();
    } catch (const ESerialPortException &) {
        // A bootloader that does not echo is in its command handler all the same.
    }
    TISPProtocol::Purge();
}

void TISPPipelinedProtocol::SendAgain(TSentLine ALine) {
    ALine.Echoed = false;
    Send2(ALine.Text);
    FSent.push_back(std::move(ALine));
}
