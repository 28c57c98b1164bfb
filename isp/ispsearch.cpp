#include "isp/ispsearch.h"

TISPSearchDevice::TISPSearchDevice()
    : TRateSearchDevice(QStringLiteral("TISPSearchDevice")) {}

TISPSearchDevice::~TISPSearchDevice() {
    Stop();
    FDevice.Disconnect();
}

void TISPSearchDevice::ParamsChanged(const TSearchParamsRec &) {
    // The device belongs to the search thread while one runs.
    Stop();
    FDevice.Disconnect();
}

void TISPSearchDevice::Interrupt() {
    FDevice.Cancel();
}

QString TISPSearchDevice::Attempt(const TSearchParamsRec &Params, int Baudrate, int &) {
    try {
        // Disconnect also forgets an Interrupt that came in before it.
        FDevice.Disconnect();
        CheckCancel();
        FDevice.FPortNumber = Params.PortNumber;
        FDevice.FTimeout = Params.Timeout;
        FDevice.SetMaxResendCount(1);
        FDevice.FBaudrate = Baudrate;
        FDevice.Connect();
        FDevice.Hello();
        const QString Found = ProcessorName(FDevice.ReadPartID());
        FDevice.Disconnect();
        return Found;
    } catch (...) {
        FDevice.Disconnect();
        throw;
    }
}

TFRISPSearchDevice::TFRISPSearchDevice() {
    FDevice.AddProcessor(LPC1778Processor());
    FBaudrates = {57600};
}

TFMISPSearchDevice::TFMISPSearchDevice() {
    for (const TNXPProcessorRec &Rec : FiscalMemoryProcessors())
        FDevice.AddProcessor(Rec);
    FBaudrates = {115200};
}

ISearchDevicePtr TFRISPSearchDeviceFactory::Instance() const {
    return std::make_shared<TFRISPSearchDevice>();
}

ISearchDevicePtr TFMISPSearchDeviceFactory::Instance() const {
    return std::make_shared<TFMISPSearchDevice>();
}
