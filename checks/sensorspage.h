#pragma once

#include "ui/page.h"

#include <chrono>

class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QToolButton;
class TPrinterSensor;

// The step on which the operator works every paper, lever, cover, presenter and drawer sensor
// of the connected printer by hand, one after the other, while the page watches the device's
// sensor flags. The pass is driven by a timer on the UI thread and ends for certain, with the
// driver disconnected, when the page is left, cancelled, hidden or destroyed.
class TfmSensors : public TPage {
    Q_OBJECT

public:
    // Row images: being checked, working, not working.
    enum TSensorImage { siChecking = 0, siWorking = 1, siFailed = 2 };
    // The role of a row's image index in the list (-1: no image yet).
    static constexpr int ImageRole = Qt::UserRole;

    explicit TfmSensors(QWidget *AOwner = nullptr);
    ~TfmSensors() override;

    bool Cancel() override;
    void Next() override;
    // Starts a pass the first time it is called after the page was shown.
    void Run() override;

    // Pause between two looks at the sensor flags (200 ms).
    void SetPollInterval(std::chrono::milliseconds Value);
    bool PassRunning() const { return FPassRunning; }

protected:
    void DoShow() override;
    void hideEvent(QHideEvent *Event) override;

private:
    void StartPass();
    void CheckSensor(int Index);
    void Poll();
    void SensorDone(TSensorImage Image);
    void FinishPass();
    void FailPass(const QString &Message);
    // Ends the pass from outside: the current row loses its image.
    void StopPass();
    void EndPass();
    void NextSensorClick();
    void ResetClick();

    TPrinterSensor &Sensor(int Index) const;
    bool IsVerticalRollSensor(int Index) const;
    int ReadFlags() const;
    void SetRowImage(int Index, int Image);
    void SetAction(const QString &Text);

    QToolButton *btnReset;
    QToolButton *btnNextSensor;
    QLabel *pnlAction;
    QListWidget *ListView;
    QLineEdit *edtResult;
    QTimer *Timer;

    // The operator asked to skip to the next sensor.
    bool FNext = false;
    bool FPassRunning = false;
    bool FPassStartedSinceShow = false;
    int FCurrent = -1;
    // The state of the current sensor when its check began.
    bool FStartState = false;
};
