#include "isp/writeflashtask.h"

#include "core/errors.h"

namespace {

constexpr std::size_t WriteBlock = 1024;
constexpr std::size_t VerifyBlock = 512;

int Blocks(std::size_t Size, std::size_t Block) {
    return static_cast<int>((Size + Block - 1) / Block);
}

} // namespace

void ReadFirmwareImage(THEXFile &File, const QString &FileName) {
    File.ReadFile(FileName);
    if (File.Stream().empty())
        throw Exception(QStringLiteral("Файл поврежден или имеет неверный формат"));
    // The image goes to flash address 0: one that starts higher would land shifted down.
    if (File.BaseAddress() != 0)
        throw Exception(QStringLiteral("Данные файла начинаются с адреса 0x%1, а не с 0: "
                                       "файл не подходит для записи")
                            .arg(QString::number(File.BaseAddress(), 16)
                                     .toUpper()
                                     .rightJustified(5, QLatin1Char('0'))));
}

TWriteFlashWorkTask::TWriteFlashWorkTask(const TWriteFlashTaskParams &AParams)
    : FParams(AParams)
    , FDevice(AParams.UseNet) {}

void TWriteFlashWorkTask::Cancel() {
    // The state first: its stop flag holds for the whole run, while the port's is wiped when
    // the body opens the port, and the body checks the state right after that.
    State().UserCancel();
    FDevice.Cancel();
    TWorkThread::Cancel();
}

void TWriteFlashWorkTask::DoExecute() {
    try {
        WriteAndVerify();
        State().Stop(QStringLiteral("Операция выполнена успешно"), true);
    } catch (const std::exception &e) {
        // Not only the system's own errors: whatever ends the update must end up in the state,
        // never unwind the work thread.
        const QString Message = ExceptionMessage(e);
        FLogger.Error(Message, e);
        State().Stop(Message, false);
    }
}

void TWriteFlashWorkTask::WriteAndVerify() {
    try {
        State().Reset();
        State().Start(0);
        State().SetText(QStringLiteral("Проверка файла"));
        // A cancel that reached the device after its last run would end this one at once.
        FDevice.Disconnect();
        ConfigureDevice();
        ReadFirmwareImage(FFile, FParams.FileName);
        State().CheckStopFlag();
        const std::string &Image = FFile.Stream();
        WriteBlocks(Image, FParams.VerifyOnChip);
        if (!FParams.VerifyOnChip)
            VerifyBlocks(Image);
        FDevice.Settle();
    } catch (...) {
        FDevice.Disconnect();
        throw;
    }
    FDevice.Disconnect();
}

void TWriteFlashWorkTask::ConfigureDevice() {
    FDevice.FPortNumber = FParams.PortNumber;
    FDevice.FBaudrate = FParams.Baudrate;
    FDevice.FTimeout = FParams.Timeout;
    FDevice.FUseNet = FParams.UseNet;
    FDevice.FProtocolType = FParams.ProtocolType;
    FDevice.FIPAddress = FParams.IPAddress;
    FDevice.FTCPPort = FParams.TCPPort;
    FDevice.SetLineByLine(FParams.LineByLine);
    // A repeated run starts from the same list; the first row is the current processor.
    FDevice.ClearProcessors();
    if (FParams.ProcessorType == 0)
        FDevice.AddProcessor(LPC1778Processor());
    else if (FParams.ProcessorType == 1)
        for (const TNXPProcessorRec &Rec : FiscalMemoryProcessors())
            FDevice.AddProcessor(Rec);
}

void TWriteFlashWorkTask::WriteBlocks(const std::string &Image, bool Compare) {
    State().SetText(Compare ? QStringLiteral("Запись и проверка данных")
                            : QStringLiteral("Запись данных"));
    const int N = Blocks(Image.size(), WriteBlock);
    State().Start(Compare ? N : N + Blocks(Image.size(), VerifyBlock));
    FDevice.Connect();
    State().CheckStopFlag();
    FDevice.Prepare(Image.size());
    // The compares need the flash at address 0, where the boot ROM shows until the remap.
    if (Compare)
        FDevice.RunPrepareCode();
    // A block counts once the answers to its last commands are in: at once line by line,
    // with the next block's first command when sending ahead.
    int Written = 0, Counted = 0;
    const auto Count = [&] {
        const int Done = FDevice.Unsettled() ? Written - 1 : Written;
        State().StepProgress(Done - Counted);
        Counted = Done;
    };
    // From the top down, so that the vectors at address 0 are written last.
    for (int k = N - 1; k >= 0; --k) {
        State().CheckStopFlag();
        const auto Offset = static_cast<std::uint32_t>(static_cast<std::size_t>(k) * WriteBlock);
        FDevice.Write1024(Offset, Image.substr(Offset, WriteBlock));
        if (Compare)
            FDevice.Compare1024(Offset);
        ++Written;
        Count();
    }
    FDevice.Settle();
    Count();
}

void TWriteFlashWorkTask::VerifyBlocks(const std::string &Image) {
    State().SetText(QStringLiteral("Проверка записанных данных"));
    FDevice.RunPrepareCode();
    const int M = Blocks(Image.size(), VerifyBlock);
    for (int k = 0; k < M; ++k) {
        State().CheckStopFlag();
        const std::size_t Offset = static_cast<std::size_t>(k) * VerifyBlock;
        std::string Expected(VerifyBlock, '\xFF');
        const std::string Part = Image.substr(Offset, VerifyBlock);
        Expected.replace(0, Part.size(), Part);
        const std::string Got =
            FDevice.ReadMemory(static_cast<std::uint32_t>(Offset), static_cast<int>(VerifyBlock));
        if (Got != Expected)
            throw Exception(QStringLiteral("Данные записаны некорректно"));
        State().StepProgress(1);
    }
}
