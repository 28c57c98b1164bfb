#pragma once

// The checks of a fiscal printer and of a cash register with a fiscal drive as wizard tasks:
// connect over RS-232 and find the device, check its state and rate, connect over USB and find
// it again, (on a register) set up and prove LAN and WiFi, work the sensors, run the print
// test, write the serial number where the task asks for it, and print the receipts.

#include "work/devicetask.h"
#include "work/workthread.h"

class TCheckBaudratesWorkTask;
class TCheckLANWorkTask;
class TCheckWiFiWorkTask;
class TfmProgress;
class TfmSearchDevice;

// What the checks share: the RS-232 and the USB connection with the state check between the
// two searches, the sensors, the print test and the report page. Every page gets the task's
// Name "CheckFR" as the element of its stored input.
class TCheckDeviceTask : public TDeviceTask {
public:
    // The state and exchange-rate check; its progress page holds it.
    TCheckBaudratesWorkTask *CheckTask = nullptr;

protected:
    explicit TCheckDeviceTask(const QString &ADescription);

    // Pages 1 to 5: RS-232 instructions, search over RS-232, the state check, USB instructions,
    // search over USB. The searches prefer APreferDeviceID (-1: every model). Returns the state
    // check's page.
    TfmProgress *AddConnectionPages(int APreferDeviceID);
    void AddSensorsPage();
    TfmProgress *AddPrintTestPage();
    // ATechRunLine: the assembler's receipt says that the technical run is over.
    void AddReportPage(bool ATechRunLine);
    TfmProgress *AddProgressPage(const QString &ACaption, int AImage, IWorkItemPtr AWorkItem,
                                 bool AUserStart);

private:
    TfmSearchDevice *AddSearchPage(const QString &ACaption, bool AUSB, int APreferDeviceID);
    // Leaving a search page: the process-wide driver works on the port and at the rate found
    // from now on.
    static void SearchDone(TfmSearchDevice &APage);
};

// The check of a fiscal printer: the printer of the chosen model is preferred by the searches,
// and the factory number is typed by hand.
class TCheckFRDeviceTask : public TCheckDeviceTask {
public:
    TCheckFRDeviceTask();
};

// The check of a cash register with a fiscal drive: every model found is welcome, and between
// the USB connection and the sensors the network is set up and proved over LAN and WiFi. A
// register of model 22 has its USB network interface (RNDIS) switched off for the checks over
// USB and on again after the print test.
class TCheckFNKKTDeviceTask : public TCheckDeviceTask {
public:
    TCheckFNKKTDeviceTask();

    // Held by their progress pages.
    TCheckLANWorkTask *CheckLanTask = nullptr;
    TCheckWiFiWorkTask *CheckWiFiTask = nullptr;

protected:
    // ASerial: the factory number is written and recorded before the receipts.
    TCheckFNKKTDeviceTask(const QString &ADescription, bool ASerial);

private:
    // The network checks talk to the register over TCP: the port goes free for them.
    void AddNetworkCheckPage(const QString &ACaption, IWorkItemPtr AWorkItem);
    void AddRestartPage();
    static void SwitchRNDISOff(TPage &);
    static void SwitchRNDISOn(TPage &);
};

// The register check that also writes the factory number and records it.
class TCheckFNKKTSerialDeviceTask : public TCheckFNKKTDeviceTask {
public:
    TCheckFNKKTSerialDeviceTask();
};

// Registers the check tasks with the catalog.
void RegisterCheckTasks();
