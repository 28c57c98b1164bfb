#include "modules/networkchecks.h"

#include "checks/devicetest.h"
#include "core/errors.h"
#include "driver/ferrun.h"
#include "driver/fiscaldriver.h"

#include <QElapsedTimer>

namespace {

constexpr int DhcpObtained = 10;
constexpr int WifiConnected = 2;
constexpr int ProbeAttempts = 3;
constexpr int TcpConnection = 6;
// As on the serial port the search leaves the driver on.
constexpr int ProbeTimeout = 1000;

constexpr std::chrono::milliseconds DhcpPoll{50};
constexpr std::chrono::milliseconds WifiPoll{10};

} // namespace

TNetworkCheckWorkTask::TNetworkCheckWorkTask(const QString &ALoggerName)
    : TDriverWorkTask(ALoggerName) {}

void TNetworkCheckWorkTask::Cancel() {
    {
        std::lock_guard Guard(FProbeLock);
        if (FProbe)
            FProbe->Cancel();
    }
    TDriverWorkTask::Cancel();
}

TNetworkCheckWorkTask::TProbe::TProbe(TNetworkCheckWorkTask &AOwner, const TModuleAddress &AAddress)
    : FOwner(AOwner)
    , FDriver(std::make_unique<TFerrun>()) {
    FDriver->ConnectionType = TcpConnection;
    FDriver->ComputerName = AAddress.Host;
    FDriver->TCPPort = AAddress.Port;
    FDriver->Timeout = ProbeTimeout;
    FDriver->Password = DeviceTest().FSysPassword;
    {
        std::lock_guard Guard(FOwner.FProbeLock);
        FOwner.FProbe = FDriver.get();
    }
    // A cancel that came before the probe existed.
    FOwner.CheckStop();
}

TNetworkCheckWorkTask::TProbe::~TProbe() {
    {
        std::lock_guard Guard(FOwner.FProbeLock);
        FOwner.FProbe = nullptr;
    }
    FDriver->Disconnect();
}

bool TNetworkCheckWorkTask::UsesDHCP() {
    return ReadTableInteger(16, 1, 1) == 0;
}

void TNetworkCheckWorkTask::WaitForState(const TStateWait &Wait) {
    State().SetText(Wait.Text);
    QElapsedTimer Waited;
    Waited.start();
    for (;;) {
        const qint64 Value = ReadTableInteger(Wait.Table, 1, Wait.Field);
        CheckStop();
        if (Value == Wait.Wanted)
            return;
        if (Waited.elapsed() > Wait.Limit.count())
            throw Exception(Wait.Failure + QString::number(Value));
        Pause(Wait.Poll);
    }
}

void TNetworkCheckWorkTask::WaitForDHCP() {
    if (UsesDHCP())
        WaitForState({QStringLiteral("Ожидание получения IP адреса..."), 16, 2, DhcpObtained,
                      DhcpWait, DhcpPoll, QStringLiteral("Не удается получить IP по DHCP ")});
}

TNetworkCheckWorkTask::TModuleAddress TNetworkCheckWorkTask::ModuleAddress() {
    TModuleAddress Address;
    Address.Host = QStringLiteral("%1.%2.%3.%4")
                       .arg(ReadTableInteger(16, 1, 3))
                       .arg(ReadTableInteger(16, 1, 4))
                       .arg(ReadTableInteger(16, 1, 5))
                       .arg(ReadTableInteger(16, 1, 6));
    Address.Port = static_cast<int>(ReadTableInteger(21, 1, 4));
    State().SetText(QStringLiteral("Подключение по сети... ") + Address.Host +
                    QStringLiteral(": ") + QString::number(Address.Port));
    return Address;
}

TCheckLANWorkTask::TCheckLANWorkTask()
    : TNetworkCheckWorkTask(QStringLiteral("TCheckLANWorkTask")) {}

void TCheckLANWorkTask::RunCheck() {
    State().Start(2);
    FiscalDriver()->Password = DeviceTest().FSysPassword;
    WaitForDHCP();
    State().StepProgress(1);
    const TModuleAddress Address = ModuleAddress();
    FiscalDriver()->Disconnect();

    TProbe Probe(*this, Address);
    const int Result = Probe.Driver().GetECRStatus();
    CheckStop();
    if (Result != 0)
        throw Exception(QStringLiteral("Ошибка: ") + Probe.Driver().ResultCodeDescription);
    State().StepProgress(1);
    State().SetSuccessText(QStringLiteral("<html><body>Успешно подключено %1:%2</body></html>")
                               .arg(Address.Host)
                               .arg(Address.Port));
}

TCheckWiFiWorkTask::TCheckWiFiWorkTask()
    : TNetworkCheckWorkTask(QStringLiteral("TCheckWiFiWorkTask")) {}

void TCheckWiFiWorkTask::RunCheck() {
    State().Start(4);
    FiscalDriver()->Password = DeviceTest().FSysPassword;
    if (UsesDHCP())
        WaitForState({QStringLiteral("Ожидание подключения к WiFi..."), 21, 5, WifiConnected,
                      WifiWait, WifiPoll, QStringLiteral("Не удается подключиться по WiFi ")});
    State().StepProgress(1);
    WaitForDHCP();
    const TModuleAddress Address = ModuleAddress();
    FiscalDriver()->Disconnect();

    TProbe Probe(*this, Address);
    bool LastFailed = false;
    QString LastFailure;
    for (int Attempt = 1; Attempt <= ProbeAttempts; ++Attempt) {
        CheckStop();
        LastFailed = Probe.Driver().GetECRStatus() != 0;
        if (!LastFailed) {
            State().StepProgress(1);
            State().SetSuccessText(
                QStringLiteral("<html><body>Успешно подключено по WiFi %1:%2</body></html>")
                    .arg(Address.Host)
                    .arg(Address.Port));
            RenameAccessPoint(Probe.Driver());
        } else {
            LastFailure = Probe.Driver().ResultCodeDescription;
            Probe.Driver().Disconnect();
        }
    }
    CheckStop();
    if (LastFailed)
        throw Exception(QStringLiteral("Ошибка: ") + LastFailure);
}

// The access point takes the first six digits of the serial number as its name and the whole
// number as its password; the module's answers to this are not examined.
void TCheckWiFiWorkTask::RenameAccessPoint(TFerrun &Probe) {
    const QString Name = Probe.SerialNumber.left(6);
    Probe.ReadSerialNumber();
    const QString Password = Probe.SerialNumber;
    Probe.TableNumber = 21;
    Probe.RowNumber = 1;
    Probe.FieldNumber = 7;
    Probe.ValueOfFieldString = Name;
    Probe.WriteTable();
    Probe.FieldNumber = 8;
    Probe.ValueOfFieldString = Password;
    Probe.WriteTable();
}
