#pragma once

// The wizard's main window with a stand-in check task whose pages the test gives, chosen on
// the selection page with the mouse as the operator does. The driver connection is the test's
// (the search page's part).
#include "core/appparams.h"
#include "core/devices.h"
#include "core/dm.h"
#include "tests/ui/scriptedprompts.h"
#include "tests/work/workitemtesting.h"
#include "ui/mainwindow.h"
#include "ui/selectdevice.h"
#include "work/devicetask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

class TCheckWindow {
public:
    using TPageList = std::vector<std::unique_ptr<TPage>>;
    using TPageFactory = std::function<TPageList()>;

    explicit TCheckWindow(TPageFactory APages) {
        Factory() = std::move(APages);
        for (const auto Class : {TDeviceTaskClass::CheckFR, TDeviceTaskClass::WriteFRFlash,
                                 TDeviceTaskClass::WriteFMFlash, TDeviceTaskClass::WriteFMNetFlash,
                                 TDeviceTaskClass::CheckUM, TDeviceTaskClass::CheckUMSerial,
                                 TDeviceTaskClass::CheckUMRS, TDeviceTaskClass::CheckUMRSSerial,
                                 TDeviceTaskClass::CheckFNKKT, TDeviceTaskClass::CheckFNKKTSerial,
                                 TDeviceTaskClass::SetRNDIS})
            RegisterDeviceTaskClass<TTestTask>(Class);
        Window = std::make_unique<TfmMain>();
        Window->show();
    }
    ~TCheckWindow() {
        Window.reset();
        Factory() = nullptr;
    }
    TCheckWindow(const TCheckWindow &) = delete;
    TCheckWindow &operator=(const TCheckWindow &) = delete;

    // The visible one when several pages have a control of that name.
    template <class T>
    T *Child(const char *Name) const {
        const auto All = Window->findChildren<T *>(QLatin1String(Name));
        for (T *Found : All)
            if (Found->isVisible())
                return Found;
        return All.value(0);
    }
    template <class T>
    T *Page() const {
        return dynamic_cast<T *>(Window->ShownPage());
    }
    QString Header() const { return Child<QLabel>("lblTop")->text(); }

    // Picks the model's row (catalog order) and the first task with the keys, then clicks Next.
    void Choose(int ModelRow) {
        auto *Devices = Child<QListWidget>("lvDevices");
        Devices->setFocus();
        QTest::keyClick(Devices, Qt::Key_Home);
        for (int Row = 0; Row < ModelRow; ++Row)
            QTest::keyClick(Devices, Qt::Key_Down);
        auto *Tasks = Child<QListWidget>("lvTasks");
        Tasks->setFocus();
        QTest::keyClick(Tasks, Qt::Key_Home);
        Click("btnNext");
    }
    void Click(const char *Button) {
        auto *Target = Child<QAbstractButton>(Button);
        ASSERT_NE(Target, nullptr) << Button;
        ASSERT_TRUE(Target->isEnabled()) << Button;
        QTest::mouseClick(Target, Qt::LeftButton);
    }
    // Types into the widget with key events; QTest's own typing knows ASCII only.
    static void Type(QWidget *Target, const QString &Text) {
        for (const QChar Letter : Text) {
            QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(Letter));
            QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(Letter));
            QApplication::sendEvent(Target, &Press);
            QApplication::sendEvent(Target, &Release);
        }
    }

    TScriptedPrompts Prompts;
    TDM Images;
    std::unique_ptr<TfmMain> Window;

private:
    class TTestTask : public TDeviceTask {
    public:
        TTestTask() {
            SetName(QStringLiteral("CheckFR"));
            SetDescription(QStringLiteral("Проверка ПТК"));
            SetIsStepsAllowed(true);
            BeginPages();
            for (auto &Page : Factory()())
                AddPage(std::move(Page));
        }
    };
    static TPageFactory &Factory() {
        static TPageFactory Instance;
        return Instance;
    }
};
