#include "driver/ferrunsearch.h"

#include "checks/devicetest.h"
#include "core/errors.h"
#include "driver/fiscaldriver.h"
#include "serial/serialexceptions.h"

namespace {

constexpr int AttemptTimeout = 400;
constexpr int FoundPortTimeout = 1000;

} // namespace

TFerrunSearchDevice::TFerrunSearchDevice()
    : TRateSearchDevice(QStringLiteral("TFerrunSearchDevice"))
    , FPassword(DeviceTest().FSysPassword) {
    FBaudrates = {115200, 4800, 230400, 460800, 921600, 57600, 19200, 9600, 38400, 2400};
    TSearchParamsRec Params;
    Params.Timeout = 600;
    SetParams(Params);
}

TFerrunSearchDevice::~TFerrunSearchDevice() {
    Stop();
    FDevice.Disconnect();
}

void TFerrunSearchDevice::ParamsChanged(const TSearchParamsRec &) {
    // The driver object belongs to the search thread while one runs.
    Stop();
    FDevice.Disconnect();
}

void TFerrunSearchDevice::Interrupt() {
    FDevice.Cancel();
}

QString TFerrunSearchDevice::Attempt(const TSearchParamsRec &Params, int Baudrate, int &DeviceID) {
    try {
        // Disconnect also forgets an Interrupt that came in before it.
        FDevice.Disconnect();
        CheckCancel();
        FDevice.Password = FPassword;
        FDevice.ConnectionType = 0;
        FDevice.ProtocolType = 0;
        FDevice.ComNumber = Params.PortNumber;
        FDevice.Timeout = AttemptTimeout;
        FDevice.SearchTimeout = AttemptTimeout;
        FDevice.MaxCommandSendCount = 1;
        FDevice.MaxAnswerReadCount = 1;
        FDevice.BaudRate = TFerrunBaudrate::BaudrateToCode(Baudrate);
        const int Code = FDevice.LockPort();
        // The port's own message: busy, missing, no permission.
        if (Code == linkresult::PortUnavailable)
            throw ESerialPortDenied(FDevice.ResultCodeDescription);
        FDevice.Check(Code);
        const QString Found = Metrics(DeviceID);
        FDevice.Disconnect();
        return Found;
    } catch (...) {
        // Also lets go of the locked port.
        FDevice.Disconnect();
        throw;
    }
}

QString TFerrunSearchDevice::Metrics(int &DeviceID) {
    const int Code = FDevice.GetDeviceMetrics();
    if (Code < 0)
        FDevice.Check(Code);
    const QString Description = FDevice.ResultCodeDescription;
    DeviceID = FDevice.UModel;
    QString Text = FDevice.UDescription;
    // The device answered, but with an error of its own.
    if (Code > 0)
        Text += QStringLiteral(": ") + QString::number(Code) + QStringLiteral(", ") + Description;
    return Text;
}

ISearchDevicePtr TFerrunSearchDeviceFactory::Instance() const {
    return std::make_shared<TFerrunSearchDevice>();
}

void UseFoundSerialPort(const TSearchParamsRec &Found) {
    const auto Driver = FiscalDriver();
    Driver->ConnectionType = 0;
    Driver->ComNumber = Found.PortNumber;
    Driver->BaudRate = TFerrunBaudrate::BaudrateToCode(Found.Baudrate);
    Driver->Timeout = FoundPortTimeout;
    Driver->CashControlPort.clear();
}
