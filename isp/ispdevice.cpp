/*
 * Drives a firmware update on one LPC chip through the selected line protocol: each operation
 * builds a bootloader command and sends it with SendCommand, PostCommand or SendData, most inside
 * Guarded so any failure disconnects before propagating. Connect must come first, since Hello and
 * ReadPartID do not connect; Prepare then checks the part and erases every sector, Write1024
 * stages blocks through RAM and copies them, Compare1024 checks flash against that RAM, and Settle
 * collects codes of commands sent ahead. The processor record chosen by part ID supplies sector
 * count, flash size, RAM address and remap routine.
 */
#include "isp/ispdevice.h"

#include "core/errors.h"
#include "isp/ispcoding.h"
#include "isp/ispnetprotocol.h"

namespace {

// The chips' ROM bootloaders unlock flash writes, erases and "G" only with this code.
constexpr int UnlockCode = 23130;
// WriteToRAM sends each half of a block as its own "W" command.
constexpr std::size_t HalfBlock = 512;
constexpr std::size_t Block = 1024;

} // namespace

// Serial protocols sit at index 0 (pipelined) and 1 (line by line), the indices SetLineByLine
// picks from.
TISPDevice::TISPDevice(bool AUseNet)
    : FUseNet(AUseNet) {
    if (AUseNet)
        FProtocols.push_back(std::make_shared<TISPNetProtocol>(FFerrun));
    else
        FProtocols = {std::make_shared<TISPPipelinedProtocol>(FPort),
                      std::make_shared<TISPProtocol>(FPort)};
    FProtocol = FProtocols.front().get();
}

void TISPDevice::SetLineByLine(bool Value) {
    // The tunnel keeps its own exchange.
    if (!FUseNet)
        FProtocol = FProtocols[Value ? 1 : 0].get();
}

TISPDevice::~TISPDevice() {
    Disconnect();
}

template <typename F>
auto TISPDevice::Guarded(F &&Operation) -> decltype(Operation()) {
    try {
        return Operation();
    } catch (const EISPError &e) {
        // Disconnecting first makes the next operation's Connect reopen the link.
        Disconnect();
        // A compare sent ahead may fail in a later operation; it means the same wherever.
        if (e.Code() == isp::CompareErrorCode && e.Command().startsWith(QLatin1String("M ")))
            throw Exception(QStringLiteral("Данные записаны некорректно"));
        throw;
    } catch (...) {
        Disconnect();
        throw;
    }
}

const TNXPProcessorRec &TISPDevice::Rec() const {
    // Raises the same text as an unknown part ID 0.
    if (FProcessor == nullptr)
        throw Exception(QStringLiteral("Неподдерживаемый тип процессора. Part ID: 0"));
    return FProcessor->Rec();
}

void TISPDevice::AddProcessor(const TNXPProcessorRec &ARec) {
    // unique_ptr keeps each processor at a fixed address, so FProcessor stays valid as the vector
    // grows.
    FProcessors.push_back(std::make_unique<TNXPProcessor>(ARec));
    if (FProcessor == nullptr)
        FProcessor = FProcessors.front().get();
}

void TISPDevice::ClearProcessors() {
    FProcessor = nullptr;
    FProcessors.clear();
}

void TISPDevice::Connect() {
    if (FConnected)
        return;
    if (FUseNet) {
        FFerrun.ConnectionType = 6;
        FFerrun.ProtocolType = FProtocolType;
        FFerrun.IPAddress = FIPAddress;
        FFerrun.ComputerName = FIPAddress;
        FFerrun.TCPPort = FTCPPort;
        FFerrun.Timeout = 3000;
        FFerrun.Check(FFerrun.GetDeviceMetrics());
    } else {
        if (FPortName.isEmpty())
            FPort.SetPortNumber(FPortNumber);
        else
            FPort.SetPortName(FPortName);
        FPort.SetBaudRate(static_cast<std::uint32_t>(FBaudrate));
        FPort.SetTimeout(static_cast<std::uint32_t>(FTimeout));
        // The bootloaders pause a fast sender with XOFF.
        FPort.SetXonXoff(true);
        FPort.Open();
        FPort.Purge();
    }
    // Set only after the link opened, so a failed open leaves the device disconnected.
    FConnected = true;
    Protocol().Reset();
    Reset();
}

void TISPDevice::Disconnect() {
    FConnected = false;
    FFerrun.Disconnect();
    FPort.Cancel();
    FPort.Close();
}

void TISPDevice::Hello() {
    FLogger.Debug(QStringLiteral("Hello"));
    Guarded([&] { Protocol().Hello(); });
}

QString TISPDevice::ReadPartID() {
    FLogger.Debug(QStringLiteral("ReadPartID"));
    // No Connect and no Guarded here: the link must be open, and a failure keeps it open.
    Protocol().SendCommand(QStringLiteral("J"), 1);
    const QString Id = Protocol().ReadLine().trimmed();
    bool Ok = false;
    const qlonglong Value = Id.toLongLong(&Ok);
    // A non-numeric answer is checked as part ID 0.
    CheckPartID(Ok ? Value : 0);
    return Id;
}

void TISPDevice::CheckPartID(std::int64_t APartId) {
    for (const auto &P : FProcessors)
        if (P->Rec().PartID == APartId) {
            FProcessor = P.get();
            return;
        }
    throw Exception(QStringLiteral("Неподдерживаемый тип процессора. Part ID: ") +
                    QString::number(APartId));
}

void TISPDevice::Unlock() {
    FLogger.Debug(QStringLiteral("Unlock"));
    Guarded([&] {
        Connect();
        Protocol().PostCommand(QStringLiteral("U %1").arg(UnlockCode));
    });
}

void TISPDevice::PrepareSectors() {
    FLogger.Debug(QStringLiteral("PrepareSectors"));
    Guarded([&] {
        Connect();
        // Covers every sector, e.g. "P 0 7" for 8 sectors; with the pipelined protocol the code is
        // read later, at the next read or Settle.
        Protocol().PostCommand(QStringLiteral("P 0 %1").arg(Rec().SectorCount - 1));
    });
}

void TISPDevice::ClearSectors() {
    FLogger.Debug(QStringLiteral("ClearSectors"));
    Guarded([&] { Protocol().PostCommand(QStringLiteral("E 0 %1").arg(Rec().SectorCount - 1)); });
}

void TISPDevice::CheckImageSize(std::size_t Size) const {
    const TNXPProcessorRec &R = Rec();
    // FlashSize is the last address: 0x7FFF gives 32768 bytes, so an image of 32768 fits and 32769
    // raises.
    const auto FlashBytes = static_cast<std::size_t>(R.FlashSize) + 1;
    if (Size > FlashBytes)
        throw Exception(QStringLiteral("Образ прошивки (%1 байт) больше флеш-памяти процессора "
                                       "\"%2\" (%3 байт)")
                            .arg(Size)
                            .arg(R.Name)
                            .arg(FlashBytes));
}

void TISPDevice::Prepare(std::size_t ImageSize) {
    Hello();
    ReadPartID();
    // Before the erase: an image that cannot fit would leave the chip blank.
    Guarded([&] { CheckImageSize(ImageSize); });
    Unlock();
    PrepareSectors();
    ClearSectors();
    Unlock();
}

void TISPDevice::WriteToRAM(std::uint32_t Addr, const std::string &Data) {
    FLogger.Debug(QStringLiteral("WriteToRAM"));
    Guarded([&] {
        Connect();
        Protocol().SendCommand(QStringLiteral("W %1 %2").arg(Addr).arg(Data.size()), 0);
        Protocol().SendData(Data);
    });
}

void TISPDevice::CopyFromRAMToFlash(std::uint32_t FlashAddr, std::uint32_t RAMAddr,
                                    std::uint32_t Size) {
    FLogger.Debug(QStringLiteral("CopyFromRAMToFlash"));
    Protocol().PostCommand(QStringLiteral("C %1 %2 %3").arg(FlashAddr).arg(RAMAddr).arg(Size));
}

void TISPDevice::Write1024(std::uint32_t FlashAddr, const std::string &Data) {
    FLogger.Debug(QStringLiteral("Write1024"));
    Guarded([&] {
        Connect();
        if (Data.size() > Block)
            throw Exception(QStringLiteral("Неверный размер данных (> 1024)"));
        std::string Padded = Data;
        // A 300-byte block gets 724 bytes of 0xFF.
        Padded.resize(Block, '\xFF');
        const std::uint32_t Ram = Rec().FirstRAMAddress;
        WriteToRAM(Ram, Padded.substr(0, HalfBlock));
        WriteToRAM(Ram + HalfBlock, Padded.substr(HalfBlock));
        // The copy is preceded by its own prepare, as every write to flash needs one.
        PrepareSectors();
        CopyFromRAMToFlash(FlashAddr, Ram, Block);
    });
}

void TISPDevice::Compare1024(std::uint32_t FlashAddr) {
    FLogger.Debug(QStringLiteral("Compare1024"));
    Guarded([&] {
        Connect();
        Protocol().PostCommand(
            QStringLiteral("M %1 %2 %3").arg(FlashAddr).arg(Rec().FirstRAMAddress).arg(Block));
    });
}

void TISPDevice::Settle() {
    Guarded([&] { Protocol().Settle(); });
}

std::string TISPDevice::ReadMemory(std::uint32_t Addr, int Size) {
    FLogger.Debug(QStringLiteral("ReadMemory"));
    return Guarded([&] {
        Connect();
        // One line per started 45 bytes plus the checksum line: 100 bytes give 3 + 1 = 4, so the
        // pipelined protocol knows how many lines follow the code.
        const int Lines =
            (Size + static_cast<int>(isp::UULineBytes) - 1) / static_cast<int>(isp::UULineBytes) +
            1;
        Protocol().SendCommand(QStringLiteral("R %1 %2").arg(Addr).arg(Size), Lines);
        return Protocol().ReadData(Size);
    });
}

void TISPDevice::RunPrepareCode() {
    FLogger.Debug(QStringLiteral("RunPrepareCode"));
    Guarded([&] {
        const TNXPProcessorRec &R = Rec();
        // The routine overwrites the start of RAM, the area Write1024 stages blocks in.
        WriteToRAM(R.FirstRAMAddress, isp::HexToBytes(R.RunCode));
        Unlock();
        Protocol().SendCommand(
            QStringLiteral("G %1 %2").arg(R.FirstRAMAddress).arg(QLatin1Char(R.RunMode)), 0);
    });
}

void TISPDevice::Cancel() {
    // Goes through the atomic pointer, so it never reads a half-replaced protocol.
    Protocol().Cancel();
}

void TISPDevice::SetMaxResendCount(int Value) {
    // Every protocol gets the count, so a later SetLineByLine keeps it.
    for (const IISPProtocolPtr &P : FProtocols)
        P->SetMaxResendCount(Value);
}
