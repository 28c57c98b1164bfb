#pragma once

// The three firmware updates as wizard tasks: the main board over RS-232 (several devices at
// once), the fiscal memory over USB after switching it into its bootloader, and the fiscal
// memory through the driver's network tunnel.

#include "driver/searchdevice.h"
#include "isp/writeflashtask.h"
#include "work/devicetask.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class TfmFirmwareFile;
class TfmMultiProgress;
class TfmProgress;
class TfmSearchDevice;
class TfmTCPConnection;
class TSerialPort;

class TWriteFRFlashDeviceTask : public TDeviceTask {
public:
    TWriteFRFlashDeviceTask();

private:
    void CreatePages();
    void DevicesFound();
    void FileSelected();

    TfmSearchDevice *FSearchPage = nullptr;
    TfmFirmwareFile *FFilePage = nullptr;
    TfmMultiProgress *FProgressPage = nullptr;
};

// What both fiscal-memory updates share: one work item for the whole task, the task's own copy
// of its parameters, the file page and the progress page at the end.
class TFiscalMemoryTask : public TDeviceTask {
protected:
    explicit TFiscalMemoryTask(bool UseNet);

    TfmProgress *AddFileAndProgressPages();
    void FileSelected();

    std::shared_ptr<TWriteFlashWorkTask> WorkItem;
    TWriteFlashTaskParams Params;
    TfmFirmwareFile *FFilePage = nullptr;
};

class TWriteFMFlashDeviceTask : public TFiscalMemoryTask {
public:
    TWriteFMFlashDeviceTask();
    ~TWriteFMFlashDeviceTask() override;

    // The longest the switch may take before the wizard goes on: the printer needs up to this
    // long to hand the port to the fiscal memory's bootloader.
    static constexpr std::chrono::milliseconds SwitchTime{2700};

private:
    void CreatePages();
    std::unique_ptr<TfmSearchDevice> NewUSBSearchPage(const QString &Caption,
                                                      TSearchDeviceFactoryPtr Factory);
    void DeviceSelected(TfmSearchDevice &Page);
    void SwitchToISP();
    void ThreadProc();
    void CheckSwitchError();

    TfmSearchDevice *FDeviceSearchPage = nullptr;

    // The switch thread writes the outcome under the lock; the UI thread reads it after the
    // thread has ended.
    std::unique_ptr<TNotifyThread> FThread;
    bool FSwitchError = false;
    QString FSwitchErrorText;
    std::mutex FSwitchLock;
    std::condition_variable FSwitchDone;
    bool FSwitchFinished = false;
    // The port of the switch, so that a switch that overstays can be cancelled.
    TSerialPort *FSwitchPort = nullptr;
};

class TWriteFMNetFlashDeviceTask : public TFiscalMemoryTask {
public:
    TWriteFMNetFlashDeviceTask();

private:
    void CreatePages();
    void ConnectionEntered();

    TfmTCPConnection *FConnectionPage = nullptr;
};

// Registers the three tasks with the catalog.
void RegisterFirmwareTasks();
