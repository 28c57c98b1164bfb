#include "checks/checktasks.h"

#include "checks/checkbaudratestask.h"
#include "checks/printtesttask.h"
#include "checks/sensorspage.h"
#include "core/appmanager.h"
#include "core/devices.h"
#include "core/dm.h"
#include "core/errors.h"
#include "driver/ferrunsearch.h"
#include "driver/fiscaldriver.h"
#include "driver/searchpage.h"
#include "modules/networkchecks.h"
#include "modules/networkpages.h"
#include "modules/serialpages.h"
#include "reports/reportpage.h"
#include "ui/information.h"
#include "ui/progress.h"
#include "ui/userprompts.h"

namespace {

const QString ConnectDevice = QStringLiteral("Подключение устройства");

const QString RS232Instructions = TDeviceTask::Instructions(QStringLiteral(
    "<li>Вставьте чековую ленту в ПТК</li><li>Отключите питание устройства</li><li>Подключите "
    "устройство к ПК с помощью <b>RS-232</b> кабеля</li><li>Включите устройство и дождитесь "
    "звукового сигнала</li><li>Нажмите <b>%1</b></li>"));

const QString USBInstructions = TDeviceTask::Instructions(QStringLiteral(
    "<li>Отключите питание устройства</li><li>Подключите устройство к ПК с помощью <b>USB</b> "
    "кабеля</li><li>Включите устройство и дождитесь звукового сигнала</li><li>Нажмите "
    "<b>%1</b></li>"));

const QString RestartInstructions =
    TDeviceTask::Instructions(QStringLiteral("<li><b>Выключите и включите</b> питание "
                                             "устройства</li><li>Дождитесь звукового "
                                             "сигнала</li><li>Нажмите <b>\"Далее\"</b></li>"));

const QString Attention = QStringLiteral("Внимание");

// The register whose USB network interface is switched by table 21, row 1, field 9.
constexpr int RNDISModel = 22;

bool IsRNDISModel() {
    CheckDriverResult(FiscalDriver()->GetDeviceMetrics());
    return FiscalDriver()->UModel == RNDISModel;
}

void WriteRNDISSwitch(bool AOn) {
    WriteTableInteger(21, 1, 9, AOn ? 1 : 0);
}

} // namespace

TCheckDeviceTask::TCheckDeviceTask(const QString &ADescription) {
    SetName(QStringLiteral("CheckFR"));
    SetDescription(ADescription);
    SetIsStepsAllowed(true);
    BeginPages();
}

TfmProgress *TCheckDeviceTask::AddConnectionPages(int APreferDeviceID) {
    AddPage(NewInformationPage(ConnectDevice, ImageIndex::network_cable, RS232Instructions));
    AddSearchPage(QStringLiteral("Поиск устройства"), false, APreferDeviceID);
    auto Check = NewWorkItem<TCheckBaudratesWorkTask>();
    CheckTask = Check.get();
    TfmProgress *CheckPage = AddProgressPage(QStringLiteral("Проверка состояния ПТК"),
                                             ImageIndex::printer2, std::move(Check), true);
    AddPage(NewInformationPage(ConnectDevice, ImageIndex::usb_on, USBInstructions));
    AddSearchPage(QStringLiteral("Поиск USB устройства"), true, APreferDeviceID);
    return CheckPage;
}

TfmSearchDevice *TCheckDeviceTask::AddSearchPage(const QString &ACaption, bool AUSB,
                                                 int APreferDeviceID) {
    auto Page = std::make_unique<TfmSearchDevice>();
    Page->SetCaption(ACaption);
    Page->SetImageIndex(ImageIndex::search);
    Page->SetSearchClass(std::make_shared<TFerrunSearchDeviceFactory>());
    Page->SetRSOnly(!AUSB);
    Page->SetUSBOnly(AUSB);
    Page->SetPreferDeviceID(APreferDeviceID);
    Page->SetOnNext([](TPage &Sender) { SearchDone(static_cast<TfmSearchDevice &>(Sender)); });
    return AddPage(std::move(Page));
}

void TCheckDeviceTask::SearchDone(TfmSearchDevice &APage) {
    const TSearchParamsRec &Found = APage.Params().FParams;
    if (Found.PortNumber <= 0)
        throw Exception(QStringLiteral("Устройство не найдено"));
    UseFoundSerialPort(Found);
    FiscalDriver()->ProtocolType = 0;
}

TfmProgress *TCheckDeviceTask::AddProgressPage(const QString &ACaption, int AImage,
                                               IWorkItemPtr AWorkItem, bool AUserStart) {
    auto Page = std::make_unique<TfmProgress>();
    Page->SetCaption(ACaption);
    Page->SetImageIndex(AImage);
    Page->SetWorkItem(std::move(AWorkItem));
    Page->SetUserStart(AUserStart);
    return AddPage(std::move(Page));
}

void TCheckDeviceTask::AddSensorsPage() {
    auto Page = std::make_unique<TfmSensors>();
    Page->SetImageIndex(ImageIndex::printer2);
    AddPage(std::move(Page));
}

TfmProgress *TCheckDeviceTask::AddPrintTestPage() {
    return AddProgressPage(QStringLiteral("Тест печати и отрезки"), ImageIndex::Download,
                           NewWorkItem<TPrintTestWorkTask>(), true);
}

void TCheckDeviceTask::AddReportPage(bool ATechRunLine) {
    auto Page = std::make_unique<TfmReport>();
    Page->SetImageIndex(ImageIndex::print);
    Page->SetTechRunLine(ATechRunLine);
    AddPage(std::move(Page));
}

TCheckFRDeviceTask::TCheckFRDeviceTask()
    : TCheckDeviceTask(QStringLiteral("Проверка ПТК")) {
    const TDevice *Chosen = AppManager().Device();
    AddConnectionPages(Chosen != nullptr ? Chosen->ModelID() : -1);
    AddSensorsPage();
    auto Serial = std::make_unique<TfmSerial>();
    Serial->SetImageIndex(ImageIndex::printer2);
    AddPage(std::move(Serial));
    AddPrintTestPage();
    AddReportPage(false);
}

TCheckFNKKTDeviceTask::TCheckFNKKTDeviceTask()
    : TCheckFNKKTDeviceTask(QStringLiteral("Проверка ПТК"), false) {}

TCheckFNKKTDeviceTask::TCheckFNKKTDeviceTask(const QString &ADescription, bool ASerial)
    : TCheckDeviceTask(ADescription) {
    AddConnectionPages(-1)->SetOnFinished(&SwitchRNDISOff);
    auto Lan = std::make_unique<TfmSelectUMLan>();
    Lan->SetImageIndex(ImageIndex::printer2);
    AddPage(std::move(Lan));
    AddRestartPage();
    auto LanCheck = NewWorkItem<TCheckLANWorkTask>();
    CheckLanTask = LanCheck.get();
    AddNetworkCheckPage(QStringLiteral("Проверка сетевого интерфейса LAN"), std::move(LanCheck));
    auto Wifi = std::make_unique<TfmSelectWifi>();
    Wifi->SetImageIndex(ImageIndex::printer2);
    AddPage(std::move(Wifi));
    AddRestartPage();
    auto WifiCheck = NewWorkItem<TCheckWiFiWorkTask>();
    CheckWiFiTask = WifiCheck.get();
    AddNetworkCheckPage(QStringLiteral("Проверка интерфейса WiFi"), std::move(WifiCheck));
    AddSensorsPage();
    AddPrintTestPage()->SetOnFinished(&SwitchRNDISOn);
    if (ASerial) {
        auto Serial = std::make_unique<TfmSerialFN>();
        Serial->SetImageIndex(ImageIndex::printer2);
        AddPage(std::move(Serial));
    }
    AddReportPage(true);
}

void TCheckFNKKTDeviceTask::AddNetworkCheckPage(const QString &ACaption, IWorkItemPtr AWorkItem) {
    AddProgressPage(ACaption, ImageIndex::printer2, std::move(AWorkItem), false)
        ->SetOnNext([](TPage &) { FiscalDriver()->Disconnect(); });
}

void TCheckFNKKTDeviceTask::AddRestartPage() {
    AddPage(NewInformationPage(QStringLiteral("Перезагрузите устройство"), ImageIndex::printer2,
                               RestartInstructions));
}

void TCheckFNKKTDeviceTask::SwitchRNDISOff(TPage &) {
    if (!IsRNDISModel())
        return;
    // A register left with RNDIS on would be checked over the wrong USB interface.
    try {
        WriteRNDISSwitch(false);
    } catch (const std::exception &E) {
        throw Exception(QStringLiteral("Не удалось отключить RNDIS: ") + ExceptionMessage(E));
    }
    UserPrompts().Show(Attention,
                       QStringLiteral("RNDIS Отключен. \r\nПерезагрузите устройство и "
                                      "дождитесь\r\nзвукового сигнала. Затем нажмите "
                                      "\"ОК\" \r\n"),
                       TPromptIcon::Warning);
}

void TCheckFNKKTDeviceTask::SwitchRNDISOn(TPage &) {
    if (!IsRNDISModel())
        return;
    try {
        WriteRNDISSwitch(true);
    } catch (const std::exception &E) {
        UserPrompts().Show(Attention,
                           QStringLiteral("Не удалось включить RNDIS: ") + ExceptionMessage(E),
                           TPromptIcon::Warning);
        return;
    }
    UserPrompts().Show(Attention, QStringLiteral("RNDIS успешно Включен"), TPromptIcon::Warning);
}

TCheckFNKKTSerialDeviceTask::TCheckFNKKTSerialDeviceTask()
    : TCheckFNKKTDeviceTask(QStringLiteral("Проверка ПТК (ввод зав. номера)"), true) {}

void RegisterCheckTasks() {
    RegisterDeviceTaskClass<TCheckFRDeviceTask>(TDeviceTaskClass::CheckFR);
    RegisterDeviceTaskClass<TCheckFNKKTDeviceTask>(TDeviceTaskClass::CheckFNKKT);
    RegisterDeviceTaskClass<TCheckFNKKTSerialDeviceTask>(TDeviceTaskClass::CheckFNKKTSerial);
}
