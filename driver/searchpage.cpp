#include "driver/searchpage.h"

#include "driver/fiscaldriver.h"
#include "serial/devicenotification.h"
#include "ui/statusicons.h"
#include "ui/uicontroller.h"
#include "ui/uifonts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int PollInterval = 200;
constexpr int SearchTimeout = 1000;
constexpr int PortRole = Qt::UserRole;
constexpr int IconRole = Qt::UserRole + 1;

enum TColumn { colState, colPort, colDescription, colDevice };

QString PressNext() {
    return QStringLiteral("Нажмите \"Далее\"");
}

QToolButton *NewIconButton(QWidget *Parent, const char *Name, QStyle::StandardPixmap Glyph,
                           const QString &Hint) {
    auto *Button = new QToolButton(Parent);
    Button->setObjectName(QLatin1String(Name));
    Button->setFixedSize(36, 36);
    Button->setAutoRaise(true);
    Button->setIcon(Parent->style()->standardIcon(Glyph));
    Button->setIconSize(QSize(24, 24));
    Button->setToolTip(Hint);
    Button->setAccessibleName(Hint);
    return Button;
}

// The friendly name without the port name it ends in: "ПТК, USB (ttyBENCH1)" is "ПТК, USB".
QString PortDescription(const TSerialPortRec &Port) {
    const qsizetype At = Port.FriendlyName.lastIndexOf(QStringLiteral("(") + Port.Name);
    return At < 0 ? Port.FriendlyName : Port.FriendlyName.left(At).trimmed();
}

// The model text of a found row: what follows the rate and its comma.
QString ModelText(const QTreeWidgetItem *Row) {
    const QString Text = Row->text(colDevice);
    const qsizetype Comma = Text.indexOf(QLatin1Char(','));
    return Comma < 0 ? QString() : Text.mid(Comma + 1);
}

} // namespace

TfmSearchDevice::TfmSearchDevice(QWidget *AOwner)
    : TPage(AOwner)
    , lblStatus(new QLabel(this))
    , Animation(new QProgressBar(this))
    , btnStop(NewIconButton(this, "btnStop", QStyle::SP_BrowserStop,
                            QStringLiteral("Остановить поиск")))
    , btnSearch(NewIconButton(this, "btnSearch", QStyle::SP_BrowserReload,
                              QStringLiteral("Повторить поиск")))
    , lvDevices(new QTreeWidget(this))
    , Timer(new QTimer(this))
    , FNotification(std::make_unique<TDeviceNotification>())
    // Drawn once: the poll timer only hands them out.
    , FIcons{QIcon(StatusIcon(TStatusIcon::Question, 16)),
             QIcon(StatusIcon(TStatusIcon::Failure, 16)),
             QIcon(StatusIcon(TStatusIcon::Success, 16)),
             QIcon(StatusIcon(TStatusIcon::Attention, 16))} {
    SetCaption(QStringLiteral("Поиск устройства"));
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setFont(PixelFont(QStringLiteral("Arial"), 16, true));
    Animation->setObjectName(QStringLiteral("Animation"));
    Animation->setRange(0, 0);
    Animation->setTextVisible(false);
    Animation->setFixedSize(120, 12);
    Animation->setVisible(false);
    lvDevices->setObjectName(QStringLiteral("lvDevices"));
    lvDevices->setRootIsDecorated(false);
    lvDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvDevices->setHeaderLabels({QString(), QStringLiteral("Порт"), QStringLiteral("Описание порта"),
                                QStringLiteral("Устройство")});
    lvDevices->header()->setMinimumSectionSize(16);
    lvDevices->setColumnWidth(colState, 24);
    lvDevices->setColumnWidth(colPort, 70);
    lvDevices->setColumnWidth(colDescription, 150);
    lvDevices->header()->setStretchLastSection(true);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(PollInterval);

    auto *Top = new QHBoxLayout;
    Top->addWidget(lblStatus, 1);
    Top->addWidget(Animation);
    Top->addWidget(btnStop);
    Top->addWidget(btnSearch);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(16, 16, 16, 16);
    Layout->addLayout(Top);
    Layout->addWidget(lvDevices, 1);

    connect(Timer, &QTimer::timeout, this, [this] { Poll(); });
    connect(btnStop, &QToolButton::clicked, this, [this] {
        StopSearches();
        Poll();
    });
    connect(btnSearch, &QToolButton::clicked, this, [this] { Run(); });
    connect(lvDevices, &QTreeWidget::itemSelectionChanged, this, [this] { RowSelected(); });
    connect(lvDevices, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *Row) { RowDoubleClicked(Row); });
    FNotification->SetOnUSBChange([this](const QString &, int) {
        if (!FSearching)
            RefreshPorts();
    });
    FNotification->InstallUSB();
}

TfmSearchDevice::~TfmSearchDevice() {
    Timer->stop();
    StopSearches();
}

void TfmSearchDevice::SetMultiSearch(bool Value) {
    FMultiSearch = Value;
    lvDevices->setColumnWidth(colState, Value ? 40 : 24);
    for (int Index = 0; Index < lvDevices->topLevelItemCount(); ++Index) {
        QTreeWidgetItem *Row = lvDevices->topLevelItem(Index);
        if (Value)
            Row->setCheckState(colState, Qt::Unchecked);
        else
            Row->setData(colState, Qt::CheckStateRole, QVariant());
    }
}

bool TfmSearchDevice::IsCurrentPage() const {
    return UIController().Page() == this;
}

void TfmSearchDevice::Run() {
    // A round still running ends first: its searches hold the ports.
    StopSearches();
    FUMFound = false;
    FSearching = true;
    btnStop->setEnabled(true);
    btnSearch->setEnabled(false);
    Animation->setVisible(true);
    UIController().EnableHome(true);
    UIController().EnablePrevOnly();

    lvDevices->clear();
    RefreshPorts();
    lblStatus->setText(QStringLiteral("Поиск..."));
    FSearchList.clear();
    Timer->start();

    FiscalDriver()->Disconnect();
    if (!FSearchClass)
        return;
    for (int Index = 0; Index < lvDevices->topLevelItemCount(); ++Index) {
        ISearchDevicePtr Search = FSearchClass->Instance();
        FSearchList.push_back(Search);
        TSearchParamsRec Params;
        Params.PortNumber = lvDevices->topLevelItem(Index)->data(colState, PortRole).toInt();
        Params.Timeout = SearchTimeout;
        Search->SetParams(Params);
        Search->Search();
    }
}

bool TfmSearchDevice::PortWanted(const TSerialPortRec &Port) const {
    if (FUSBOnly && !Port.IsUSB)
        return false;
    return !(FRSOnly && Port.IsUSB);
}

void TfmSearchDevice::RefreshPorts() {
    FRefreshing = true;
    TSerialPorts Ports;
    Ports.Enumerate();
    Ports.removeIf([this](const TSerialPortRec &Port) { return !PortWanted(Port); });
    for (int Index = lvDevices->topLevelItemCount() - 1; Index >= 0; --Index) {
        const int Number = lvDevices->topLevelItem(Index)->data(colState, PortRole).toInt();
        if (Ports.IndexOfComNumber(Number) < 0)
            delete lvDevices->takeTopLevelItem(Index);
    }
    for (const TSerialPortRec &Port : Ports) {
        bool Listed = false;
        for (int Index = 0; Index < lvDevices->topLevelItemCount() && !Listed; ++Index)
            Listed =
                lvDevices->topLevelItem(Index)->data(colState, PortRole).toInt() == Port.ComNumber;
        if (Listed)
            continue;
        auto *Row = new QTreeWidgetItem(lvDevices);
        Row->setData(colState, PortRole, Port.ComNumber);
        Row->setText(colPort, Port.Name);
        Row->setText(colDescription, PortDescription(Port));
        if (FMultiSearch)
            Row->setCheckState(colState, Qt::Unchecked);
        SetRowIcon(Row, TRowIcon::Question);
    }
    FRefreshing = false;
}

ISearchDevice *TfmSearchDevice::SearchOf(const QTreeWidgetItem *Row) const {
    const int Number = Row->data(colState, PortRole).toInt();
    for (const ISearchDevicePtr &Search : FSearchList)
        if (Search->GetParams().PortNumber == Number)
            return Search.get();
    return nullptr;
}

bool TfmSearchDevice::RowFound(QTreeWidgetItem *Row) {
    if (FRefreshing || Row == nullptr)
        return false;
    ISearchDevice *Search = SearchOf(Row);
    if (Search == nullptr)
        return false;
    const TSearchState State = Search->GetState();
    if (!State.Finished || !State.Succeded)
        return false;
    FParams.FParams = Search->GetParams();
    return true;
}

std::vector<QTreeWidgetItem *> TfmSearchDevice::FoundRows() {
    std::vector<QTreeWidgetItem *> Rows;
    for (int Index = 0; Index < lvDevices->topLevelItemCount(); ++Index)
        if (RowFound(lvDevices->topLevelItem(Index)))
            Rows.push_back(lvDevices->topLevelItem(Index));
    return Rows;
}

bool TfmSearchDevice::Acceptable(const TSearchState &State) const {
    return FUMSearch || FPreferDeviceID < 0 || State.DeviceID == FPreferDeviceID;
}

void TfmSearchDevice::SetRowIcon(QTreeWidgetItem *Row, TRowIcon Icon) {
    if (Row->data(colState, IconRole).isValid() && RowIcon(Row) == Icon)
        return;
    Row->setData(colState, IconRole, static_cast<int>(Icon));
    Row->setIcon(colState, FIcons[static_cast<std::size_t>(Icon)]);
    QFont Font = lvDevices->font();
    Font.setBold(Icon == TRowIcon::Green);
    for (int Column = 0; Column < lvDevices->columnCount(); ++Column)
        Row->setFont(Column, Font);
}

TfmSearchDevice::TRowIcon TfmSearchDevice::RowIcon(const QTreeWidgetItem *Row) {
    return static_cast<TRowIcon>(Row->data(colState, IconRole).toInt());
}

void TfmSearchDevice::UpdateRow(QTreeWidgetItem *Row, const ISearchDevice &Search) {
    const TSearchState State = Search.GetState();
    Row->setText(colDevice, State.Text);
    if (!State.Finished) {
        SetRowIcon(Row, TRowIcon::Question);
    } else if (!State.Succeded) {
        SetRowIcon(Row, TRowIcon::Red);
    } else if (!Acceptable(State)) {
        SetRowIcon(Row, TRowIcon::Yellow);
    } else if (RowIcon(Row) != TRowIcon::Green) {
        SetRowIcon(Row, TRowIcon::Green);
        if (FMultiSearch)
            Row->setCheckState(colState, Qt::Checked);
        lvDevices->setCurrentItem(Row);
    }
}

void TfmSearchDevice::UpdateRows() {
    for (int Index = 0; Index < lvDevices->topLevelItemCount(); ++Index) {
        QTreeWidgetItem *Row = lvDevices->topLevelItem(Index);
        if (const ISearchDevice *Search = SearchOf(Row))
            UpdateRow(Row, *Search);
    }
}

void TfmSearchDevice::Poll() {
    UpdateRows();
    UpdateStatus();
    for (const ISearchDevicePtr &Search : FSearchList)
        if (!Search->GetState().Finished)
            return;
    EndRound();
}

void TfmSearchDevice::EndRound() {
    Timer->stop();
    Animation->setVisible(false);
    btnStop->setEnabled(false);
    btnSearch->setEnabled(true);
    FSearching = false;
    // The searches may have been stopped after the rows were drawn in this tick.
    UpdateRows();
    UpdateStatus();
    RefreshPorts();
}

void TfmSearchDevice::UpdateStatus() {
    const std::vector<QTreeWidgetItem *> Found = FoundRows();
    const size_t Count = Found.size();
    const bool Current = IsCurrentPage();
    if (Count == 0) {
        lblStatus->setText(QStringLiteral("Не найдено устройств соответствующих выбору"));
    } else if (Count == 1) {
        lblStatus->setText(PressNext());
        FUMFound = FUMFound || FUMSearch;
        if (Current)
            UIController().EnablePrevNext();
    } else if (!FUMSearch) {
        lblStatus->setText(QStringLiteral("Найдено устройств: %1. ").arg(Count) +
                           QStringLiteral("Выберите и нажмите \"Далее\""));
    } else if (Count == 2) {
        StopSearches();
        FUMFound = ModelText(Found[0]) == ModelText(Found[1]);
        if (FUMFound) {
            lblStatus->setText(PressNext());
            if (Current)
                UIController().EnablePrevNext();
        } else {
            lblStatus->setText(QStringLiteral("Названия устройств не совпадают"));
            // Two different devices: neither is the one wanted.
            if (Current)
                UIController().EnablePrevOnly();
        }
    } else {
        lblStatus->setText(QStringLiteral("Поиск..."));
    }
}

bool TfmSearchDevice::SelectionCounts() const {
    return IsCurrentPage() && (!FUMSearch || FUMFound);
}

void TfmSearchDevice::RowSelected() {
    if (!SelectionCounts())
        return;
    const QList<QTreeWidgetItem *> Selected = lvDevices->selectedItems();
    if (!Selected.isEmpty() && RowFound(Selected.constFirst()))
        UIController().EnablePrevNext();
    else
        UIController().EnablePrevOnly();
}

void TfmSearchDevice::RowDoubleClicked(QTreeWidgetItem *Row) {
    if (!SelectionCounts() || !Row->isSelected() || !RowFound(Row))
        return;
    StopSearches();
    UIController().Next();
}

void TfmSearchDevice::StopSearches() {
    ::StopSearches(FSearchList);
}

void TfmSearchDevice::Next() {
    StopSearches();
    if (FMultiSearch) {
        FParamsList.Clear();
        for (int Index = 0; Index < lvDevices->topLevelItemCount(); ++Index) {
            QTreeWidgetItem *Row = lvDevices->topLevelItem(Index);
            if (Row->checkState(colState) == Qt::Checked && RowFound(Row))
                FParamsList.Add(FParams.FParams);
        }
    } else {
        const QList<QTreeWidgetItem *> Selected = lvDevices->selectedItems();
        if (!Selected.isEmpty())
            RowFound(Selected.constFirst());
    }
    TPage::Next();
}

bool TfmSearchDevice::Cancel() {
    StopSearches();
    return true;
}

void TfmSearchDevice::hideEvent(QHideEvent *Event) {
    TPage::hideEvent(Event);
    // Leaving the step by any way lets go of the ports for the steps that follow.
    if (!Event->spontaneous())
        StopSearches();
}
