#pragma once

#include "ui/page.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The step where the operator names the firmware file: typed, picked from the last ten used or
// chosen in the open dialog. Next is allowed only while the named file exists.
//
// Options of the update that belong with the file go below the file row (OptionsLayout) and
// store themselves beside "FileName" and "History" by overriding SaveToXML and LoadFromXML.
class TfmFileName : public TPage {
    Q_OBJECT

public:
    static constexpr int HistorySize = 10;

    explicit TfmFileName(QWidget *AOwner = nullptr);

    void Next() override;
    void SaveToXML(QDomElement Node) override;
    // Restores the last file and the history, so that the operator finds them again.
    void LoadFromXML(QDomElement Node) override;

    QString FileName() const;
    void SetFileName(const QString &Value);
    QStringList History() const;
    void SetHistory(const QStringList &Value);
    // The history one path a line, as the task parameters keep it.
    QString HistoryText() const;
    void SetHistoryText(const QString &Value);
    // The open dialog's filter, in Qt's form ("Прошивка (*.hex);;Все файлы (*)").
    const QString &Filter() const { return FFilter; }
    void SetFilter(const QString &Value) { FFilter = Value; }
    // Puts an existing file not yet in the history at its top; the oldest beyond ten goes.
    void AddToHistory(const QString &AFileName);

protected:
    void DoShow() override;
    QVBoxLayout *OptionsLayout() const { return FOptionsLayout; }

private:
    void UpdateState();
    void OpenClick();

    QLabel *lblInfo;
    QComboBox *cbFileName;
    QToolButton *btnOpen;
    QLabel *imgState;
    QLabel *lblFileDoesentExist;
    QVBoxLayout *FOptionsLayout;
    QString FFilter;
};
