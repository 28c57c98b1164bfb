#include "app/subsystems.h"

#include "checks/checktasks.h"
#include "checks/devicetest.h"
#include "core/devices.h"
#include "driver/fiscaldriver.h"
#include "isp/firmwaretasks.h"
#include "modules/umtasks.h"
#include "ui/mainwindow.h"
#include "ui/selectdevice.h"

namespace {

// The wizard reaches the device tests and the driver through these, so that the pages do not
// depend on the subsystems whose tasks are built on them.
void ConnectDriver() {
    TfmSelectDevice::SetPasswordsHook([](const TDevice &ADevice) {
        TDeviceTest &Test = DeviceTest();
        Test.FSysPassword = ADevice.DefSysPassword();
        Test.FUserPassword = ADevice.DefUserPassword();
        Test.FTaxPassword = ADevice.DefTaxPassword();
    });
    TfmMain::SetDriverPropertiesHook(
        [](QWidget *) { CheckDriverResult(FiscalDriver()->ShowProperties()); });
}

} // namespace

void ConnectSubsystems() {
    ConnectDriver();
    RegisterFirmwareTasks();
    RegisterCheckTasks();
    RegisterModuleTasks();
}
