#include "modules/umtasks.h"

#include "core/appmanager.h"
#include "core/dm.h"
#include "driver/ferrunsearch.h"
#include "driver/fiscaldriver.h"
#include "driver/searchpage.h"
#include "modules/networkchecks.h"
#include "modules/networkpages.h"
#include "modules/serialpages.h"
#include "modules/umchecktask.h"
#include "ui/information.h"
#include "ui/progress.h"

namespace {

const QString ConnectionCaption = QStringLiteral("Подключение устройства");
const QString RebootCaption = QStringLiteral("Перезагрузите устройство");

QString UMConnectionText() {
    return TDeviceTask::Instructions(
        QStringLiteral("<li>Отключите питание устройства</li>"
                       "<li>Подключите устройство к ПК с помощью <b>RS-232</b> кабеля</li>"
                       "<li>Подключите устройство к ПК также с помощью <b>USB</b> кабеля</li>"
                       "<li>Подключите устройство к сети помощью <b>сетевого</b> кабеля</li>"
                       "<li>Включите устройство и дождитесь звукового сигнала</li>"
                       "<li>Нажмите <b>%1</b></li>"));
}

QString RNDISConnectionText() {
    return TDeviceTask::Instructions(
        QStringLiteral("<li>Отключите питание устройства</li>"
                       "<li>Подключите устройство к ПК с помощью <b>RS-232</b> кабеля</li>"
                       "<li>Включите устройство и дождитесь звукового сигнала</li>"
                       "<li>Нажмите <b>%1</b></li>"));
}

// The "Serial" variants put the power cycle in bold: the operator is about to write the number.
QString RebootInstruction(bool Bold) {
    const QString Action = Bold ? QStringLiteral("<b>Выключите и включите</b>")
                                : QStringLiteral("Выключите и включите");
    return TDeviceTask::Instructions(QStringLiteral("<li>%1 питание устройства</li>"
                                                    "<li>Дождитесь звукового сигнала</li>"
                                                    "<li>Нажмите <b>\"Далее\"</b></li>")
                                         .arg(Action));
}

} // namespace

TModuleDeviceTask::TModuleDeviceTask(const QString &AName, const QString &ADescription) {
    SetName(AName);
    SetDescription(ADescription);
    SetIsStepsAllowed(false);
    BeginPages();
}

void TModuleDeviceTask::AddConnectionPage(const QString &AHTMLText) {
    AddPage(NewInformationPage(ConnectionCaption, ImageIndex::network_cable, AHTMLText));
}

void TModuleDeviceTask::AddSearchPage(bool AUMSearch, TModuleCheckWorkTask &ACheck) {
    auto Page = std::make_unique<TfmSearchDevice>();
    Page->SetSearchClass(std::make_shared<TFerrunSearchDeviceFactory>());
    Page->SetMultiSearch(false);
    Page->SetUSBOnly(false);
    Page->SetRSOnly(false);
    if (const TDevice *Device = AppManager().Device())
        Page->SetPreferDeviceID(Device->ModelID());
    Page->SetImageIndex(ImageIndex::search);
    Page->SetUMSearch(AUMSearch);
    Page->SetOnNext([&ACheck](TPage &Sender) {
        const TSearchParamsRec &Found = static_cast<TfmSearchDevice &>(Sender).Params().FParams;
        ACheck.FParams.FParams = Found;
        UseFoundSerialPort(Found);
    });
    AddPage(std::move(Page));
}

TfmProgress *TModuleDeviceTask::AddProgressPage(const QString &ACaption, IWorkItemPtr AWorkItem,
                                                TPageEvent AOnNext) {
    auto Page = std::make_unique<TfmProgress>();
    Page->SetCaption(ACaption);
    Page->SetImageIndex(ImageIndex::printer2);
    Page->SetUserStart(false);
    Page->SetWorkItem(std::move(AWorkItem));
    Page->SetOnNext(std::move(AOnNext));
    return AddPage(std::move(Page));
}

void TModuleDeviceTask::AddInformationPage(const QString &ACaption, const QString &AHTMLText) {
    AddPage(NewInformationPage(ACaption, ImageIndex::printer2, AHTMLText));
}

void TModuleDeviceTask::AddSuccessPage() {
    AddInformationPage(QStringLiteral("Успешно"),
                       QStringLiteral("<html><body><h1><font face = Arial>Тест пройден "
                                      "успешно!<br>Нажмите \"Далее\"</font></h1></body></html>"));
}

void TModuleDeviceTask::DisconnectDriver(TPage &) {
    FiscalDriver()->Disconnect();
}

TCheckUMTask::TCheckUMTask(const TVariant &AVariant)
    : TModuleDeviceTask(AVariant.Name, AVariant.Description)
    , FVariant(AVariant)
    , CheckTask(NewWorkItem<TCheckUMWorkTask>())
    , CheckLanTask(NewWorkItem<TCheckLANWorkTask>()) {
    AddConnectionPage(UMConnectionText());
    AddSearchPage(FVariant.UMSearch, *CheckTask);
    AddProgressPage(QStringLiteral("Проверка состояния УМ и ФН"), CheckTask,
                    [this](TPage &) { CheckDone(); });
    AddPage(std::make_unique<TfmSelectUMLan>());
    AddInformationPage(RebootCaption, RebootText());
    AddProgressPage(QStringLiteral("Проверка сетевого интерфейса LAN"), CheckLanTask,
                    &DisconnectDriver);
}

QString TCheckUMTask::RebootText() const {
    return RebootInstruction(FVariant.Serial);
}

void TCheckUMTask::CheckDone() {
    FiscalDriver()->Disconnect();
    FUseWiFi = CheckTask->WiFiSupported();
    if (FUseWiFi) {
        AddPage(std::make_unique<TfmSelectWifi>());
        AddInformationPage(RebootCaption, RebootText());
        CheckWiFiTask = NewWorkItem<TCheckWiFiWorkTask>();
        AddProgressPage(QStringLiteral("Проверка интерфейса WiFi"), CheckWiFiTask,
                        &DisconnectDriver);
    }
    if (FVariant.Serial) {
        auto Serial = std::make_unique<TfmSerialFN>();
        Serial->SetImageIndex(ImageIndex::printer2);
        AddPage(std::move(Serial));
    }
    AddSuccessPage();
    // The appended pages take their stored settings: the WiFi page, and the serial-number
    // page's report folders, which would otherwise keep their placeholder text.
    AppManager().LoadDevices();
}

TCheckUMDeviceTask::TCheckUMDeviceTask()
    : TCheckUMTask({QStringLiteral("CheckUM"), QStringLiteral("Проверка УМ"), true, false}) {}

TCheckUMSerialDeviceTask::TCheckUMSerialDeviceTask()
    : TCheckUMTask({QStringLiteral("CheckUMSerial"),
                    QStringLiteral("Проверка УМ (Ввод зав. номера)"), true, true}) {}

TCheckUMRSDeviceTask::TCheckUMRSDeviceTask()
    : TCheckUMTask({QStringLiteral("CheckUM"), QStringLiteral("Проверка УМ"), false, false}) {}

TCheckUMRSSerialDeviceTask::TCheckUMRSSerialDeviceTask()
    : TCheckUMTask({QStringLiteral("CheckUMSerial"),
                    QStringLiteral("Проверка УМ (Ввод зав. номера)"), false, true}) {}

TSetRNDISDeviceTask::TSetRNDISDeviceTask()
    : TModuleDeviceTask(QStringLiteral("SetRNDIS"), QStringLiteral("Установка RNDIS"))
    , CheckTask(NewWorkItem<TSetRNDISWorkTask>()) {
    AddConnectionPage(RNDISConnectionText());
    AddSearchPage(true, *CheckTask);
    AddProgressPage(QStringLiteral("Проверка состояния и установка RNDIS"), CheckTask,
                    [this](TPage &) { CheckDone(); });
}

void TSetRNDISDeviceTask::CheckDone() {
    FiscalDriver()->Disconnect();
    AddSuccessPage();
}

void RegisterModuleTasks() {
    RegisterDeviceTaskClass<TCheckUMDeviceTask>(TDeviceTaskClass::CheckUM);
    RegisterDeviceTaskClass<TCheckUMSerialDeviceTask>(TDeviceTaskClass::CheckUMSerial);
    RegisterDeviceTaskClass<TCheckUMRSDeviceTask>(TDeviceTaskClass::CheckUMRS);
    RegisterDeviceTaskClass<TCheckUMRSSerialDeviceTask>(TDeviceTaskClass::CheckUMRSSerial);
    RegisterDeviceTaskClass<TSetRNDISDeviceTask>(TDeviceTaskClass::SetRNDIS);
}
