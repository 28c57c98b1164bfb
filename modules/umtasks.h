#pragma once

#include "work/devicetask.h"
#include "work/workthread.h"

#include <QString>
#include <memory>

class TCheckLANWorkTask;
class TCheckUMWorkTask;
class TCheckWiFiWorkTask;
class TModuleCheckWorkTask;
class TSetRNDISWorkTask;
class TfmProgress;

// What the control-module tasks build alike: the connection instructions whose link "Далее"
// acts as Next, the search for the module through the driver, progress and information pages.
class TModuleDeviceTask : public TDeviceTask {
protected:
    TModuleDeviceTask(const QString &AName, const QString &ADescription);

    void AddConnectionPage(const QString &AHTMLText);
    // The search hands the found device to the driver and to the check.
    void AddSearchPage(bool AUMSearch, TModuleCheckWorkTask &ACheck);
    TfmProgress *AddProgressPage(const QString &ACaption, IWorkItemPtr AWorkItem,
                                 TPageEvent AOnNext);
    void AddInformationPage(const QString &ACaption, const QString &AHTMLText);
    void AddSuccessPage();
    // OnNext of the pages after which the driver must let go of the port.
    static void DisconnectDriver(TPage &Sender);
};

// The check of a control module on the bench: connection, search, the module and its fiscal
// drive, the wired network and, on a module with WiFi, WiFi; the "Serial" variants end with the
// serial-number page. The pages after the check are appended when the check's page is left.
class TCheckUMTask : public TModuleDeviceTask {
protected:
    struct TVariant {
        QString Name;
        QString Description;
        bool UMSearch = true; // on two ports, RS-232 and USB, or on one
        bool Serial = false;  // ends with the serial-number page
    };
    explicit TCheckUMTask(const TVariant &AVariant);

private:
    void CheckDone();
    QString RebootText() const;

    TVariant FVariant;
    bool FUseWiFi = false;
    std::shared_ptr<TCheckUMWorkTask> CheckTask;
    std::shared_ptr<TCheckLANWorkTask> CheckLanTask;
    std::shared_ptr<TCheckWiFiWorkTask> CheckWiFiTask;
};

class TCheckUMDeviceTask : public TCheckUMTask {
public:
    TCheckUMDeviceTask();
};

class TCheckUMSerialDeviceTask : public TCheckUMTask {
public:
    TCheckUMSerialDeviceTask();
};

class TCheckUMRSDeviceTask : public TCheckUMTask {
public:
    TCheckUMRSDeviceTask();
};

class TCheckUMRSSerialDeviceTask : public TCheckUMTask {
public:
    TCheckUMRSSerialDeviceTask();
};

// Switches RNDIS on in a module and reports the module's state.
class TSetRNDISDeviceTask : public TModuleDeviceTask {
public:
    TSetRNDISDeviceTask();

private:
    void CheckDone();

    std::shared_ptr<TSetRNDISWorkTask> CheckTask;
};

// Registers the five tasks with the catalog.
void RegisterModuleTasks();
