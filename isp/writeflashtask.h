#pragma once

#include "core/log.h"
#include "isp/hexfile.h"
#include "isp/ispdevice.h"
#include "work/workthread.h"

#include <QString>

// What one firmware update needs to know: processor kind, connection and the HEX file.
struct TWriteFlashTaskParams {
    QString Name;
    QString Text;
    // 0: main board (LPC1778); 1: fiscal memory (LPC11xx); others load no processor.
    int ProcessorType = 0;
    int PortNumber = 1;
    int Baudrate = 115200;
    int Timeout = 1000;
    QString FileName;
    QString History;
    QString IPHistory;
    bool UseNet = false;
    QString IPAddress;
    int TCPPort = 0;
    int ProtocolType = 0;
    // Verify each block on the chip ("M") right after writing it, instead of reading the whole
    // flash back.
    bool VerifyOnChip = false;
    // Over a serial port: wait for the echo of every line instead of sending ahead.
    bool LineByLine = false;
};

// Reads a HEX file that can be written to flash: data present, starting at address 0. Raises
// with the operator's message otherwise.
void ReadFirmwareImage(THEXFile &File, const QString &FileName);

// One firmware update as a work item: reads the HEX file, erases the whole flash, writes the
// image in 1 KiB blocks from the top down and reads it back in 512-byte blocks, or compares
// each block on the chip right after writing it.
class TWriteFlashWorkTask : public TWorkThread {
public:
    explicit TWriteFlashWorkTask(const TWriteFlashTaskParams &AParams);

    void Cancel() override;
    TWriteFlashTaskParams &Params() { return FParams; }
    TISPDevice &Device() { return FDevice; }

protected:
    void DoExecute() override;

private:
    void WriteAndVerify();
    void ConfigureDevice();
    void WriteBlocks(const std::string &Image, bool Compare);
    void VerifyBlocks(const std::string &Image);

    TWriteFlashTaskParams FParams;
    TISPDevice FDevice;
    THEXFile FFile;
    TLogger FLogger{QStringLiteral("TWriteFlashWorkTask")};
};
