#pragma once

#include "driver/searchdevice.h"
#include "serial/serialports.h"
#include "ui/page.h"

#include <QIcon>
#include <array>
#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDeviceNotification;

// The step that looks for the device on every serial port at once: one row and one search
// object per port, polled every 200 ms. The operator picks the found device (or ticks several
// in multi-selection mode); the result goes to the next steps as search parameters.
//
// Two-port mode (UMSearch) wants one device found on two ports with the same model text.
class TfmSearchDevice : public TPage {
    Q_OBJECT

public:
    explicit TfmSearchDevice(QWidget *AOwner = nullptr);
    ~TfmSearchDevice() override;

    // Starts a new round: the port rows afresh and one search per row.
    void Run() override;
    void Next() override;
    bool Cancel() override;

    const TSearchDeviceFactoryPtr &SearchClass() const { return FSearchClass; }
    void SetSearchClass(TSearchDeviceFactoryPtr Value) { FSearchClass = std::move(Value); }
    // The result of single selection.
    TSearchParams &Params() { return FParams; }
    // The results of multi-selection, in list order.
    TSearchParamsList &ParamsList() { return FParamsList; }
    // -1 accepts every model; another model still counts as found, with a yellow icon.
    int PreferDeviceID() const { return FPreferDeviceID; }
    void SetPreferDeviceID(int Value) { FPreferDeviceID = Value; }
    bool MultiSearch() const { return FMultiSearch; }
    void SetMultiSearch(bool Value);
    bool UMSearch() const { return FUMSearch; }
    void SetUMSearch(bool Value) { FUMSearch = Value; }
    bool USBOnly() const { return FUSBOnly; }
    void SetUSBOnly(bool Value) { FUSBOnly = Value; }
    bool RSOnly() const { return FRSOnly; }
    void SetRSOnly(bool Value) { FRSOnly = Value; }

    bool Searching() const { return FSearching; }
    // Two-port mode: the device has been found on its two ports (or on one).
    bool UMFound() const { return FUMFound; }

protected:
    void hideEvent(QHideEvent *Event) override;

private:
    enum class TRowIcon { Question, Red, Green, Yellow };

    void RefreshPorts();
    bool PortWanted(const TSerialPortRec &Port) const;
    void Poll();
    void UpdateRows();
    void UpdateRow(QTreeWidgetItem *Row, const ISearchDevice &Search);
    void UpdateStatus();
    void EndRound();
    void StopSearches();
    // Answers no while the rows are being refreshed; copies a found row's parameters to Params.
    bool RowFound(QTreeWidgetItem *Row);
    ISearchDevice *SearchOf(const QTreeWidgetItem *Row) const;
    std::vector<QTreeWidgetItem *> FoundRows();
    bool Acceptable(const TSearchState &State) const;
    void SetRowIcon(QTreeWidgetItem *Row, TRowIcon Icon);
    static TRowIcon RowIcon(const QTreeWidgetItem *Row);
    bool IsCurrentPage() const;
    bool SelectionCounts() const;
    void RowSelected();
    void RowDoubleClicked(QTreeWidgetItem *Row);

    QLabel *lblStatus;
    QProgressBar *Animation;
    QToolButton *btnStop;
    QToolButton *btnSearch;
    QTreeWidget *lvDevices;
    QTimer *Timer;
    std::unique_ptr<TDeviceNotification> FNotification;
    // By TRowIcon.
    std::array<QIcon, 4> FIcons;

    TSearchDeviceFactoryPtr FSearchClass;
    TSearchParams FParams;
    TSearchParamsList FParamsList;
    std::vector<ISearchDevicePtr> FSearchList;
    int FPreferDeviceID = -1;
    bool FMultiSearch = false;
    bool FUMSearch = false;
    bool FUSBOnly = false;
    bool FRSOnly = false;
    bool FSearching = false;
    bool FUMFound = false;
    // Set while the rows are refreshed; every row counts as not found meanwhile. The refresh
    // and everything that asks run on the UI thread, so the flag is all the guard they need.
    bool FRefreshing = false;
};
