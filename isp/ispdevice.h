#pragma once

#include "core/log.h"
#include "driver/ferrun.h"
#include "isp/ispprotocol.h"
#include "isp/nxpprocessor.h"
#include "serial/serialport.h"

#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// One NXP LPC processor in its ROM bootloader, reached over a serial port or through the fiscal
// driver's line relay: the ISP operations of a firmware update on top of the line protocol.
// Operations that talk to the chip disconnect on failure, so the next one starts afresh.
class TISPDevice {
public:
    explicit TISPDevice(bool AUseNet = false);
    ~TISPDevice();
    TISPDevice(const TISPDevice &) = delete;
    TISPDevice &operator=(const TISPDevice &) = delete;

    void Connect();
    void Disconnect();
    void Hello();
    QString ReadPartID();
    void CheckPartID(std::int64_t APartId);
    void Unlock();
    void PrepareSectors();
    void ClearSectors();
    // Synchronise, check the part ID and that an image of ImageSize bytes fits the chip's flash,
    // unlock, prepare and erase the whole flash, unlock again.
    void Prepare(std::size_t ImageSize);
    // Raises unless an image of Size bytes from address 0 fits the current processor's flash.
    void CheckImageSize(std::size_t Size) const;
    void WriteToRAM(std::uint32_t Addr, const std::string &Data);
    void CopyFromRAMToFlash(std::uint32_t FlashAddr, std::uint32_t RAMAddr, std::uint32_t Size);
    // Writes up to 1024 bytes (padded with 0xFF) at a flash address through RAM.
    void Write1024(std::uint32_t FlashAddr, const std::string &Data);
    // Compares the 1 KiB the last Write1024 copied to the flash address with the RAM buffer it
    // came from ("M"); a difference fails with "Данные записаны некорректно". The flash at
    // address 0 shows only after RunPrepareCode.
    void Compare1024(std::uint32_t FlashAddr);
    // Checks the answers of everything sent ahead (see TISPPipelinedProtocol).
    void Settle();
    // Whether answers of lines sent ahead are still to be checked.
    bool Unsettled() const { return Protocol().Unsettled(); }
    std::string ReadMemory(std::uint32_t Addr, int Size);
    // Loads the processor's remap routine into RAM and runs it.
    void RunPrepareCode();
    void Reset() {}
    // Any thread.
    void Cancel();
    void SetMaxResendCount(int Value);
    // Over a serial port: wait for every line's echo (TISPProtocol) instead of sending ahead
    // (TISPPipelinedProtocol, the default), for adapters that misbehave.
    void SetLineByLine(bool Value);

    void AddProcessor(const TNXPProcessorRec &ARec);
    void ClearProcessors();
    const TNXPProcessor *Processor() const { return FProcessor; }
    bool Connected() const { return FConnected; }
    TSerialPort &Port() { return FPort; }
    TFerrunDevice &Ferrun() { return FFerrun; }

    int FPortNumber = 1;
    // A port by name instead of number (a bench link, a device path); used when not empty.
    QString FPortName;
    int FBaudrate = 115200;
    int FTimeout = 1000;
    bool FUseNet = false;
    QString FIPAddress;
    int FTCPPort = 0;
    int FProtocolType = 0;

private:
    // Runs one operation; a failure disconnects and propagates.
    template <typename F>
    auto Guarded(F &&Operation) -> decltype(Operation());
    const TNXPProcessorRec &Rec() const;

    TFerrunDevice FFerrun;
    TSerialPort FPort;
    bool FConnected = false;
    const TNXPProcessor *FProcessor = nullptr;
    std::vector<std::unique_ptr<TNXPProcessor>> FProcessors;
    TLogger FLogger{QStringLiteral("TISPDevice")};
    IISPProtocol &Protocol() const { return *FProtocol; }

    // Made once, so that Cancel from another thread never meets one being replaced; the one in
    // use is chosen by SetLineByLine.
    std::vector<IISPProtocolPtr> FProtocols;
    std::atomic<IISPProtocol *> FProtocol = nullptr;
};
