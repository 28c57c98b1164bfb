#include "isp/firmwaretasks.h"

#include "core/appmanager.h"
#include "core/devices.h"
#include "core/dm.h"
#include "core/errors.h"
#include "driver/ferrunsearch.h"
#include "driver/searchpage.h"
#include "isp/firmwarefilepage.h"
#include "isp/ispsearch.h"
#include "isp/printerprotocol.h"
#include "isp/tcpconnectionpage.h"
#include "platform/portnames.h"
#include "serial/serialport.h"
#include "ui/information.h"
#include "ui/progress.h"

namespace {

const QString HexFilter = QStringLiteral("*.hex (*.hex);;*.* (*)");
const QString WriteAndVerify = QStringLiteral("Запись и проверка");
const QString FiscalMemoryDone =
    QStringLiteral("<html><body><font size=\"3\" face=\"Arial\">Выключите питание ПТК.<br>"
                   "Выпаяйте перемычку R4 (ISP) на плате ФП (если она была впаяна)"
                   "</font></body></html>");
const QString SwitchErrorText =
    QStringLiteral("Ошибка переключения протокола.\r\nВозможно, не установлена перемычка на "
                   "плате.\r\nУстановите перемычку и попробуйте еще раз");

// The two steps around the switch: fit the jumper, then remove it, without switching off.
QString JumperInstructions(const QString &Verb) {
    return TDeviceTask::Instructions(
        QStringLiteral("<li>Не отключая питания ПТК,</li><li><b>") + Verb +
        QStringLiteral("</b> перемычку на плате ПТК и нажмите <b>%1</b></li>"));
}

std::unique_ptr<TfmFirmwareFile> NewFilePage(bool SerialPort) {
    auto Page = std::make_unique<TfmFirmwareFile>(SerialPort);
    Page->SetImageIndex(ImageIndex::folder);
    Page->SetFilter(HexFilter);
    return Page;
}

// A search result that names no port: nothing was found or chosen.
const TSearchParamsRec &Chosen(TfmSearchDevice &Page) {
    const TSearchParamsRec &Found = Page.Params().FParams;
    if (Found.PortNumber <= 0)
        throw Exception(QStringLiteral("Устройство не найдено"));
    return Found;
}

} // namespace

TWriteFRFlashDeviceTask::TWriteFRFlashDeviceTask() {
    SetName(QStringLiteral("WriteFRFlash"));
    SetDescription(QStringLiteral("Обновление ПО ПТК"));
    CreatePages();
}

void TWriteFRFlashDeviceTask::CreatePages() {
    BeginPages();
    AddPage(NewInformationPage(
        QStringLiteral("Подключение"), ImageIndex::network_cable,
        Instructions(QStringLiteral(
            "<li>Отключите питание устройства</li><li>Подключите устройство к ПК с помощью "
            "кабеля <b>RS-232</b></li><li><b>Установите</b> перемычку на плате ПТК</li><li>"
            "Включите устройство<li>Нажмите <b>%1</b></li>"))));

    auto Search = std::make_unique<TfmSearchDevice>();
    Search->SetImageIndex(ImageIndex::search);
    Search->SetSearchClass(std::make_shared<TFRISPSearchDeviceFactory>());
    Search->SetMultiSearch(true);
    Search->SetOnNext([this](TPage &) { DevicesFound(); });
    FSearchPage = AddPage(std::move(Search));

    auto File = NewFilePage(true);
    File->SetOnNext([this](TPage &) { FileSelected(); });
    FFilePage = AddPage(std::move(File));

    auto Progress = std::make_unique<TfmMultiProgress>();
    Progress->SetCaption(WriteAndVerify);
    Progress->SetName(WriteAndVerify);
    Progress->SetImageIndex(ImageIndex::Download);
    Progress->SetSuccessText(QStringLiteral(
        "<html><body><font size=\"3\" fce=\"Arial\">Выключите устройство и снимите перемычку с "
        "платы</font></body></html>"));
    FProgressPage = AddPage(std::move(Progress));
}

void TWriteFRFlashDeviceTask::DevicesFound() {
    const TSearchParamsList &Found = FSearchPage->ParamsList();
    if (Found.Count() == 0)
        throw Exception(QStringLiteral("Не выбрано ни одного устройства"));
    std::vector<IWorkItemPtr> &Items = FProgressPage->WorkList();
    Items.clear();
    for (int Index = 0; Index < Found.Count(); ++Index) {
        TWriteFlashTaskParams Params;
        Params.ProcessorType = 0;
        Params.PortNumber = Found.Items(Index)->FParams.PortNumber;
        Params.Baudrate = Found.Items(Index)->FParams.Baudrate;
        Params.Timeout = 3000;
        Params.UseNet = false;
        Params.ProtocolType = 0;
        auto Item = NewWorkItem<TWriteFlashWorkTask>(Params);
        Item->SetName(platform::SerialPortName(Params.PortNumber));
        Items.push_back(std::move(Item));
    }
}

void TWriteFRFlashDeviceTask::FileSelected() {
    for (const IWorkItemPtr &Item : FProgressPage->WorkList()) {
        TWriteFlashTaskParams &Params =
            std::static_pointer_cast<TWriteFlashWorkTask>(Item)->Params();
        Params.FileName = FFilePage->FileName();
        Params.History = FFilePage->HistoryText();
        Params.VerifyOnChip = FFilePage->VerifyOnChip();
        Params.LineByLine = FFilePage->LineByLine();
    }
}

TFiscalMemoryTask::TFiscalMemoryTask(bool UseNet) {
    SetName(QStringLiteral("WriteFMFlash"));
    SetDescription(QStringLiteral("Обновление ПО ФП"));
    TWriteFlashTaskParams ItemParams;
    ItemParams.ProcessorType = 1;
    ItemParams.Timeout = 200;
    ItemParams.ProtocolType = 0;
    ItemParams.UseNet = UseNet;
    if (UseNet) {
        ItemParams.PortNumber = 1;
        ItemParams.Baudrate = 1;
    }
    WorkItem = NewWorkItem<TWriteFlashWorkTask>(ItemParams);
}

TfmProgress *TFiscalMemoryTask::AddFileAndProgressPages() {
    auto File = NewFilePage(!WorkItem->Params().UseNet);
    File->SetFileName(Params.FileName);
    File->SetHistoryText(Params.History);
    File->SetOnNext([this](TPage &) { FileSelected(); });
    FFilePage = AddPage(std::move(File));

    auto Progress = std::make_unique<TfmProgress>();
    Progress->SetCaption(WriteAndVerify);
    Progress->SetImageIndex(ImageIndex::Download);
    Progress->SetSuccessText(FiscalMemoryDone);
    Progress->SetWorkItem(WorkItem);
    return AddPage(std::move(Progress));
}

void TFiscalMemoryTask::FileSelected() {
    Params.FileName = FFilePage->FileName();
    Params.History = FFilePage->HistoryText();
    Params.VerifyOnChip = FFilePage->VerifyOnChip();
    Params.LineByLine = FFilePage->LineByLine();
    WorkItem->Params().FileName = Params.FileName;
    WorkItem->Params().VerifyOnChip = Params.VerifyOnChip;
    WorkItem->Params().LineByLine = Params.LineByLine;
}

TWriteFMFlashDeviceTask::TWriteFMFlashDeviceTask()
    : TFiscalMemoryTask(false) {
    CreatePages();
}

TWriteFMFlashDeviceTask::~TWriteFMFlashDeviceTask() = default;

void TWriteFMFlashDeviceTask::CreatePages() {
    BeginPages();
    AddPage(NewInformationPage(
        QStringLiteral("Подключение устройства"), ImageIndex::usb_on,
        Instructions(QStringLiteral(
            "<li>Отключите питание ПТК</li><li>Если ФП уже была прошита, то запаяйте перемычку "
            "R4 (ISP) на плате ФП</li><li><b>Снимите</b> перемычку с платы ПТК</li><li>"
            "Подключите ПТК к ПК с помощью <b>USB</b> кабеля</li><li>Включите ПТК и дождитесь "
            "звукового сигнала (ПТК должен быть прошит)</li><li>Нажмите <b>%1</b></li>"))));

    FDeviceSearchPage = AddPage(NewUSBSearchPage(QStringLiteral("Поиск устройства по USB"),
                                                 std::make_shared<TFerrunSearchDeviceFactory>()));
    if (const TDevice *Chosen = AppManager().Device())
        FDeviceSearchPage->SetPreferDeviceID(Chosen->ModelID());

    auto Switch = NewInformationPage(QStringLiteral("Подключение к ФП"), ImageIndex::lock,
                                     JumperInstructions(QStringLiteral("Установите")));
    Switch->SetOnNext([this](TPage &) { SwitchToISP(); });
    AddPage(std::move(Switch));
    AddPage(NewInformationPage(QStringLiteral("Подключение к ФП"), ImageIndex::unlock,
                               JumperInstructions(QStringLiteral("Снимите"))));

    AddPage(NewUSBSearchPage(QStringLiteral("Поиск фискальной памяти"),
                             std::make_shared<TFMISPSearchDeviceFactory>()));
    AddFileAndProgressPages()->SetRepeatOperation(true);
}

std::unique_ptr<TfmSearchDevice>
TWriteFMFlashDeviceTask::NewUSBSearchPage(const QString &Caption, TSearchDeviceFactoryPtr Factory) {
    auto Page = std::make_unique<TfmSearchDevice>();
    Page->SetCaption(Caption);
    Page->SetImageIndex(ImageIndex::search);
    Page->SetSearchClass(std::move(Factory));
    Page->SetUSBOnly(true);
    Page->SetOnNext(
        [this](TPage &Sender) { DeviceSelected(static_cast<TfmSearchDevice &>(Sender)); });
    return Page;
}

void TWriteFMFlashDeviceTask::DeviceSelected(TfmSearchDevice &Page) {
    const TSearchParamsRec &Found = Chosen(Page);
    // The printer's link rate is the one the switch talks at.
    if (&Page == FDeviceSearchPage) {
        Params.PortNumber = Found.PortNumber;
        Params.Baudrate = Found.Baudrate;
    }
    // The update talks to the bootloader: at the rate it answered the search at, which after
    // the switch need not be the printer's.
    WorkItem->Params().PortNumber = Found.PortNumber;
    WorkItem->Params().Baudrate = Found.Baudrate;
}

void TWriteFMFlashDeviceTask::ThreadProc() {
    bool Error = false;
    QString Text;
    try {
        TSerialPort Port;
        Port.SetPortNumber(Params.PortNumber);
        Port.SetBaudRate(static_cast<std::uint32_t>(Params.Baudrate));
        {
            const std::lock_guard Guard(FSwitchLock);
            FSwitchPort = &Port;
        }
        try {
            Port.Open();
            TPrinterProtocol Protocol(Port);
            Protocol.SetMaxENQCount(1);
            TCommandRec Command;
            Command.Code = 254;
            Command.Command = std::string("\xFE\xFD\x00\x00\x00\x00", 6);
            Command.Timeout = 300;
            Command.Name = QStringLiteral("Switch");
            try {
                Protocol.Send(Command);
                // It answered: still the printer, not yet its fiscal memory.
                Error = true;
                Text = SwitchErrorText;
            } catch (const EAbort &) {
                throw;
            } catch (const ESerialPortException &E) {
                // A port that went away is a failure; a read that ran out is the silence
                // of a device that has switched.
                if (!Port.GetOpened())
                    throw;
            } catch (const Exception &) {
                // No answer: the printer has handed the line to its fiscal memory.
            }
        } catch (...) {
            const std::lock_guard Guard(FSwitchLock);
            FSwitchPort = nullptr;
            throw;
        }
        const std::lock_guard Guard(FSwitchLock);
        FSwitchPort = nullptr;
    } catch (const std::exception &E) {
        Error = true;
        Text = ExceptionMessage(E);
    }
    const std::lock_guard Guard(FSwitchLock);
    FSwitchError = Error;
    FSwitchErrorText = Text;
    FSwitchFinished = true;
    FSwitchDone.notify_all();
}

void TWriteFMFlashDeviceTask::SwitchToISP() {
    FThread.reset();
    {
        const std::lock_guard Guard(FSwitchLock);
        FSwitchFinished = false;
    }
    FThread = std::make_unique<TNotifyThread>([this](TNotifyThread &) { ThreadProc(); });
    FThread->Start();
    bool Overstayed = false;
    {
        std::unique_lock Lock(FSwitchLock);
        if (!FSwitchDone.wait_for(Lock, SwitchTime, [this] { return FSwitchFinished; })) {
            Overstayed = true;
            if (FSwitchPort)
                FSwitchPort->Cancel();
        }
    }
    FThread->WaitFor();
    if (Overstayed) {
        FSwitchError = true;
        FSwitchErrorText = QStringLiteral("Переключение протокола не завершилось вовремя.\r\n"
                                          "Проверьте подключение и попробуйте еще раз");
    }
    CheckSwitchError();
}

void TWriteFMFlashDeviceTask::CheckSwitchError() {
    if (FSwitchError)
        throw Exception(FSwitchErrorText);
}

TWriteFMNetFlashDeviceTask::TWriteFMNetFlashDeviceTask()
    : TFiscalMemoryTask(true) {
    CreatePages();
}

void TWriteFMNetFlashDeviceTask::CreatePages() {
    BeginPages();
    AddPage(NewInformationPage(
        QStringLiteral("Подключение устройства"), ImageIndex::usb_on,
        Instructions(QStringLiteral(
            "<li>Отключите питание ПТК</li><li>Если ФП уже была прошита, то запаяйте перемычку "
            "R4 (ISP) на плате ФП</li><li>Включите ПТК и дождитесь загрузки</li><li>Нажмите "
            "<b>%1</b></li>"))));

    auto Connection = std::make_unique<TfmTCPConnection>();
    Connection->SetImageIndex(ImageIndex::printer2);
    Connection->SetOnNext([this](TPage &) { ConnectionEntered(); });
    FConnectionPage = AddPage(std::move(Connection));

    AddFileAndProgressPages();
}

void TWriteFMNetFlashDeviceTask::ConnectionEntered() {
    TWriteFlashTaskParams &Item = WorkItem->Params();
    const int Port = FConnectionPage->TCPPort();
    Item.IPAddress = FConnectionPage->IPAddress();
    Item.TCPPort = Port;
    Item.UseNet = true;
    Item.Timeout = 3000;
    Item.ProtocolType = FConnectionPage->ProtocolType();
}

void RegisterFirmwareTasks() {
    RegisterDeviceTaskClass<TWriteFRFlashDeviceTask>(TDeviceTaskClass::WriteFRFlash);
    RegisterDeviceTaskClass<TWriteFMFlashDeviceTask>(TDeviceTaskClass::WriteFMFlash);
    RegisterDeviceTaskClass<TWriteFMNetFlashDeviceTask>(TDeviceTaskClass::WriteFMNetFlash);
}
