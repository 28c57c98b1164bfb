// The wizard as the operator meets it: the main window, the controller, the selection page and
// test tasks registered with the real catalog in place of the real tasks.
#include "core/appmanager.h"
#include "core/appparams.h"
#include "core/dm.h"
#include "core/errors.h"
#include "core/log.h"
#include "tests/support/printers.h"
#include "tests/ui/operator.h"
#include "tests/ui/scriptedprompts.h"
#include "tests/work/workitemtesting.h"
#include "ui/information.h"
#include "ui/mainwindow.h"
#include "ui/progress.h"
#include "ui/qttranslations.h"
#include "ui/selectdevice.h"
#include "work/devicetask.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// What a scripted page does in Next when its caption equals ActOn: Proceed goes on, Raise throws
// an Exception with a message, Abort throws EAbort, and Stay clears GoNext but still calls the
// inherited Next.
enum class TNextAction { Proceed, Raise, Abort, Stay };

// What the test pages do and what happened to them.
struct TScript {
    // Returned by every scripted page's QueryNext; false makes the window stop after QueryNext, so
    // only "Caption.QueryNext" is logged and the page stays.
    bool QueryNext = true;
    // Caption of the one page whose Next follows Action; pages with any other caption always
    // proceed.
    QString ActOn;
    TNextAction Action = TNextAction::Proceed;
    // Log of "Caption.Method" entries in call order, shared by every page; tests clear it right
    // before the step they check.
    QStringList Calls;
    // Counts TScriptedTask::Start calls across all task instances, so it keeps counting when a
    // task is rebuilt.
    int Starts = 0;
};

// A function-local static shared by pages, tasks and the fixture, so it outlives task rebuilds and
// window restarts; SetUp resets it by assigning a fresh TScript.
TScript &Script() {
    static TScript Instance;
    return Instance;
}

class TScriptedPage : public TPage {
public:
    // The caption is both the page name in the header and the key used in Calls and matched
    // against ActOn.
    explicit TScriptedPage(const QString &ACaption) {
        SetCaption(ACaption);
        SetImageIndex(ImageIndex::search);
    }
    // Logs first, so a refusal is still visible in Calls.
    bool QueryNext() override {
        Script().Calls << Caption() + QStringLiteral(".QueryNext");
        return Script().QueryNext;
    }
    // GoNext is set to true on every call so only the Stay case clears it. Raise and Abort throw
    // before the inherited Next, so the OnNext reaction never runs and the page stays. Stay
    // reaches the inherited Next, so OnNext is still logged, but the header keeps the same page.
    void Next() override {
        Script().Calls << Caption() + QStringLiteral(".Next");
        SetGoNext(true);
        if (Script().ActOn == Caption()) {
            switch (Script().Action) {
            case TNextAction::Raise:
                throw Exception(QStringLiteral("Устройство не найдено"));
            case TNextAction::Abort:
                throw EAbort();
            case TNextAction::Stay:
                SetGoNext(false);
                break;
            case TNextAction::Proceed:
                break;
            }
        }
        TPage::Next();
    }
    // Always agrees to be cancelled; the Home and Exit tests expect this to be the first or only
    // call once the operator answers Yes.
    bool Cancel() override {
        Script().Calls << Caption() + QStringLiteral(".Cancel");
        return true;
    }

protected:
    // Enabling Home here is why btnHome is enabled on task pages, while the selection page leaves
    // it disabled.
    void DoShow() override {
        Script().Calls << Caption() + QStringLiteral(".Show");
        UIController().EnableHome(true);
    }
};

// Builds its pages as every task does; the reaction to each page is recorded.
class TScriptedTask : public TDeviceTask {
public:
    // Name and description come before any page is added. The description is the text in the
    // header and the window title. BeginPages runs here, before the derived constructors add their
    // pages.
    TScriptedTask(const QString &AName, const QString &ADescription, bool AStepsAllowed) {
        SetName(AName);
        SetDescription(ADescription);
        SetIsStepsAllowed(AStepsAllowed);
        BeginPages();
    }
    // Replaces the real work with a counter; the walk-through test expects one Start after the
    // task is built and one more after each Next.
    void Start() override { ++Script().Starts; }

protected:
    // Every scripted page gets an OnNext reaction that logs "Caption.OnNext". Its presence or
    // absence shows whether the inherited Next was reached.
    void AddScriptedPage(const QString &Caption) {
        auto *Page = AddPage(std::make_unique<TScriptedPage>(Caption));
        Page->SetOnNext([](TPage &Sender) { Script().Calls << Sender.Caption() + ".OnNext"; });
    }
};

// Registered for CheckFR with steps allowed, so its three pages show "(n/3)" in the header and
// fill the steps list with numbered captions.
class TThreeStepTask : public TScriptedTask {
public:
    TThreeStepTask()
        : TScriptedTask(QStringLiteral("CheckFR"), QStringLiteral("Проверка ПТК"), true) {
        for (const char *Caption : {"Поиск", "Проверка состояния ПТК", "Отчёт"})
            AddScriptedPage(QString::fromUtf8(Caption));
    }
};

// Steps not allowed: the header has no "(1/1)" suffix and the steps list stays hidden. SetUp
// registers this one class for all three flash task classes.
class TOneStepTask : public TScriptedTask {
public:
    TOneStepTask()
        : TScriptedTask(QStringLiteral("WriteFRFlash"), QStringLiteral("Обновление ПО ПТК"),
                        false) {
        AddScriptedPage(QStringLiteral("Запись"));
    }
};

// An information page followed by a scripted page. The HTML holds two links whose targets differ
// only in case. The test expects only "Next" to advance, so the target is matched
// case-sensitively. TfmInformation is not a TScriptedPage, so its OnNext logs by hand.
class TInstructionTask : public TScriptedTask {
public:
    TInstructionTask()
        : TScriptedTask(QStringLiteral("CheckUM"), QStringLiteral("Проверка УМ"), false) {
        auto Info = std::make_unique<TfmInformation>();
        Info->SetCaption(QStringLiteral("Подключение"));
        Info->SetHTMLText(QStringLiteral("<a href=\"next\">далее</a> <a href=\"Next\">Далее</a>"));
        Info->SetOnLink([](QObject &, const QString &Target) { InformationLink(Target); });
        Info->SetOnNext([](TPage &) { Script().Calls << QStringLiteral("Подключение.OnNext"); });
        AddPage(std::move(Info));
        AddScriptedPage(QStringLiteral("Проверка"));
    }
};

// One progress page whose work runs until the test opens its gate.
class TProgressTask : public TScriptedTask {
public:
    // A single progress page that runs the shared gate work item, so the test can watch and
    // release the same item the page runs.
    TProgressTask()
        : TScriptedTask(QStringLiteral("CheckUMSerial"), QStringLiteral("Проверка УМ"), false) {
        auto Progress = std::make_unique<TfmProgress>();
        Progress->SetCaption(QStringLiteral("Проверка связи"));
        Progress->SetWorkItem(Work());
        AddPage(std::move(Progress));
    }
    // The static holder lets the test reach the item the page runs. SetUp fills it before any
    // TProgressTask is built, and TearDown resets it after the window is gone.
    static std::shared_ptr<TGateWorkItem> &Work() {
        static std::shared_ptr<TGateWorkItem> Item;
        return Item;
    }
};

class Wizard : public ::testing::Test {
protected:
    // Order matters. The script is reset and the test tasks are registered first. Then the work
    // item is created, the stored parameters file is deleted, and the last device and task are
    // zeroed. The window is built last, so it reads the fresh parameters and the test classes.
    void SetUp() override {
        Script() = TScript();
        RegisterDeviceTaskClass<TThreeStepTask>(TDeviceTaskClass::CheckFR);
        for (const auto Class : {TDeviceTaskClass::WriteFRFlash, TDeviceTaskClass::WriteFMFlash,
                                 TDeviceTaskClass::WriteFMNetFlash})
            RegisterDeviceTaskClass<TOneStepTask>(Class);
        RegisterDeviceTaskClass<TInstructionTask>(TDeviceTaskClass::CheckUM);
        RegisterDeviceTaskClass<TProgressTask>(TDeviceTaskClass::CheckUMSerial);
        // Two steps with AWaitForGate true: the gate starts closed, so each step waits until Open
        // or Cancel, and the work keeps running while the test acts.
        TProgressTask::Work() = NewWorkItem<TGateWorkItem>(2, true);
        // Deleting the saved parameters under XDG_CONFIG_HOME gives each test a first start with
        // no stored choice.
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") +
                      QStringLiteral("/ZARNIK/Kalibra/Params.xml"));
        AppParams().SetLastDeviceID(0);
        AppParams().SetLastDeviceTask(0);
        // Records the name of the device whose passwords the selection page hands over. The lambda
        // captures this, so TearDown clears the hook.
        TfmSelectDevice::SetPasswordsHook(
            [this](const TDevice &ADevice) { PasswordsOf = ADevice.Name(); });
        Start();
    }
    // Hooks are cleared before the window is destroyed. The work item is released only after the
    // window, so the progress page never outlives its item.
    void TearDown() override {
        TfmSelectDevice::SetPasswordsHook(nullptr);
        TfmMain::SetDriverPropertiesHook(nullptr);
        Window.reset();
        TProgressTask::Work().reset();
    }

    void Start() {
        Window = std::make_unique<TfmMain>();
        Window->show();
    }
    // The old window is destroyed before the new one is built, so the new window reads what the
    // old one saved; the stored-choice tests rely on this.
    void Restart() {
        Window.reset();
        Start();
    }

    // Looks up a child by objectName; it returns null if the name is absent, and the helpers below
    // dereference the result directly.
    template <class T>
    T *Child(const char *Name) {
        return Window->findChild<T *>(QLatin1String(Name));
    }
    QListWidget *Devices() { return Child<QListWidget>("lvDevices"); }
    QListWidget *Tasks() { return Child<QListWidget>("lvTasks"); }
    QString Header() { return Child<QLabel>("lblTop")->text(); }
    void Next() { Child<QPushButton>("btnNext")->click(); }
    // The model row comes first because changing the model refills the task list and resets it to
    // its first task; setting the task before the model would be undone.
    void Choose(int Model, int Task) {
        Devices()->setCurrentRow(Model);
        Tasks()->setCurrentRow(Task);
        Next();
    }
    // The selection page is the controller's home page, so this compares it with the page the
    // window currently shows.
    bool OnSelectionPage() { return Window->ShownPage() == UIController().HomePage(); }

    // Declared before Window, so it is built first and destroyed last. Its constructor installs it
    // as the prompts, and its destructor restores the previous ones.
    TScriptedPrompts Prompts;
    QString PasswordsOf;
    TDM Images;
    std::unique_ptr<TfmMain> Window;
};

// The title on the selection page; task pages append ": [description]".
const QString Caption = QStringLiteral("Kalibra v") + GetVersionText();

} // namespace

// With the parameters file removed, the first model and its first task are selected, the steps
// list is hidden and Home is disabled.
TEST_F(Wizard, FirstStartShowsTheCatalogWithFirstModelAndTask) {
    EXPECT_TRUE(OnSelectionPage());
    EXPECT_EQ(Window->windowTitle(), Caption);
    EXPECT_EQ(Header(), QStringLiteral("Выберите устройство и задачу"));
    ASSERT_EQ(Devices()->count(), 16);
    EXPECT_EQ(Devices()->item(0)->text(), QStringLiteral("ПТК Ostrel-01"));
    EXPECT_EQ(Devices()->item(15)->text(), QStringLiteral("Зарник-Таб"));
    EXPECT_EQ(Devices()->currentRow(), 0);
    ASSERT_EQ(Tasks()->count(), 3);
    EXPECT_EQ(Tasks()->item(1)->text(), QStringLiteral("Обновление прошивки ПТК"));
    EXPECT_EQ(Tasks()->currentRow(), 0);
    EXPECT_EQ(Child<QLabel>("lblSelectTask")->text(),
              QStringLiteral("Доступные задачи для ПТК Ostrel-01:"));
    EXPECT_FALSE(Child<QListWidget>("lvSteps")->isVisible());
    EXPECT_FALSE(Child<QToolButton>("btnHome")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("btnNext")->isEnabled());
    EXPECT_EQ(Window->size(), QSize(723, 521));
}

// Choosing stores the first model's ID, 24. After the three pages, Next on the last one returns to
// the selection. Starts reaches 4: one when the task is built plus one per Next.
TEST_F(Wizard, TaskPagesInOrderWithStepsAndBackToTheStart) {
    Choose(0, 0);
    ASSERT_FALSE(Prompts.ErrorTexts().size())
        << Prompts.ErrorTexts().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Поиск (1/3)"));
    EXPECT_EQ(Window->windowTitle(), Caption + QStringLiteral(": [Проверка ПТК]"));
    auto *Steps = Child<QListWidget>("lvSteps");
    EXPECT_TRUE(Steps->isVisible());
    ASSERT_EQ(Steps->count(), 3);
    EXPECT_EQ(Steps->item(1)->text(), QStringLiteral("2. Проверка состояния ПТК"));
    EXPECT_EQ(Steps->currentRow(), 0);
    EXPECT_EQ(Script().Starts, 1);
    EXPECT_EQ(AppParams().LastDeviceID(), 24);
    EXPECT_EQ(PasswordsOf, QStringLiteral("ПТК Ostrel-01")) << "passwords not handed over";

    Next();
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Проверка состояния ПТК (2/3)"));
    EXPECT_EQ(Steps->currentRow(), 1);
    EXPECT_TRUE(Script().Calls.contains(QStringLiteral("Поиск.OnNext")));
    Next();
    Next();
    EXPECT_TRUE(OnSelectionPage()) << "Next on the last page returns to the start";
    EXPECT_EQ(Window->windowTitle(), Caption);
    EXPECT_EQ(Header(), QStringLiteral("Выберите устройство и задачу"));
    EXPECT_FALSE(Steps->isVisible());
    EXPECT_EQ(Script().Starts, 4) << "Start follows every move, the last one too";
}

// The heading follows whichever model is current, whether it was set by a click, the Up key or
// setCurrentRow. The first listed task matches the catalog's first task for that model.
TEST_F(Wizard, MouseKeysAndCodeAllChooseTheModelWhoseTasksAreListed) {
    const auto Heading = [this] { return Child<QLabel>("lblSelectTask")->text(); };
    QListWidgetItem *Module = Devices()->findItems(QStringLiteral("УМ"), Qt::MatchExactly).first();
    ClickRow(Devices(), Module);
    EXPECT_EQ(Heading(), QStringLiteral("Доступные задачи для УМ:"));
    ASSERT_GT(Tasks()->count(), 0);
    EXPECT_EQ(
        Tasks()->item(0)->text(),
        AppManager().Devices().Items(Devices()->row(Module)).TaskList().Items(0).Description());
    QTest::keyClick(Devices(), Qt::Key_Up);
    EXPECT_EQ(Heading(), QStringLiteral("Доступные задачи для ") +
                             Devices()->item(Devices()->row(Module) - 1)->text() +
                             QStringLiteral(":"));
    Devices()->setCurrentRow(0);
    EXPECT_EQ(Heading(), QStringLiteral("Доступные задачи для ПТК Ostrel-01:"));

    // The model and the task picked with the mouse are the ones Next builds.
    ClickRow(Devices(), Module);
    ClickRow(Tasks(), Tasks()->item(0));
    Click(Child<QPushButton>("btnNext"));
    EXPECT_TRUE(Header().startsWith(QStringLiteral("Проверка УМ: "))) << Header().toStdString();
}

// Icon-only buttons are checked on the selection page and again on a task's pages.
TEST_F(Wizard, ButtonsWithOnlyAPictureHaveAName) {
    EXPECT_EQ(Child<QToolButton>("btnHome")->accessibleName(),
              QStringLiteral("Вернуться в начало"));
    EXPECT_EQ(Child<QToolButton>("btnExit")->accessibleName(),
              QStringLiteral("Выход из программы"));
    ExpectIconButtonsNamed(Window.get());
    // A task's pages, the progress page among them.
    Choose(Devices()->row(Devices()->findItems(QStringLiteral("УМ"), Qt::MatchExactly).first()), 1);
    ExpectIconButtonsNamed(Window.get());
}

// Row 1 of the first model is WriteFRFlash, built as TOneStepTask.
TEST_F(Wizard, OneStepTaskHasNoSuffixAndHiddenSteps) {
    Choose(0, 1);
    EXPECT_EQ(Header(), QStringLiteral("Обновление ПО ПТК: Запись"));
    EXPECT_FALSE(Child<QListWidget>("lvSteps")->isVisible());
}

// QueryNext false stops before Next. With QueryNext true, each of Raise, Abort and Stay keeps the
// first page. Only Raise shows an error box, and it uses the error icon; EAbort is silent.
TEST_F(Wizard, NextOutcomesOfAPage) {
    Choose(0, 0);
    Script().Calls.clear();
    Script().QueryNext = false;
    Next();
    EXPECT_EQ(Script().Calls, QStringList({QStringLiteral("Поиск.QueryNext")}));
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Поиск (1/3)"));

    Script().QueryNext = true;
    Script().ActOn = QStringLiteral("Поиск");
    for (const TNextAction Action : {TNextAction::Raise, TNextAction::Abort, TNextAction::Stay}) {
        Script().Action = Action;
        Script().Calls.clear();
        Next();
        EXPECT_EQ(Script().Calls.contains(QStringLiteral("Поиск.OnNext")),
                  Action == TNextAction::Stay)
            << "an error before the inherited Next keeps the reaction from running";
        EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Поиск (1/3)"));
    }
    EXPECT_EQ(Prompts.ErrorTexts(), QStringList({QStringLiteral("Устройство не найдено")}))
        << "one box for the error, none for the silent abort or GoNext";
    EXPECT_EQ(Prompts.Shown.back().Icon, TPromptIcon::Error);
}

// Clicking the third step jumps straight there: the current page gets neither QueryNext nor Next,
// and Start runs once. The header is polled for up to two seconds rather than checked at once.
TEST_F(Wizard, StepsListJumpsWithoutAskingThePage) {
    Choose(0, 0);
    Script().Calls.clear();
    const int Starts = Script().Starts;
    auto *Steps = Child<QListWidget>("lvSteps");
    QTest::mouseClick(Steps->viewport(), Qt::LeftButton, {},
                      Steps->visualItemRect(Steps->item(2)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Header().endsWith(QStringLiteral("(3/3)")); }, 2000));
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Отчёт (3/3)"));
    EXPECT_FALSE(Script().Calls.contains(QStringLiteral("Поиск.QueryNext")));
    EXPECT_FALSE(Script().Calls.contains(QStringLiteral("Поиск.Next")));
    EXPECT_EQ(Script().Starts, Starts + 1);
    EXPECT_EQ(Steps->currentRow(), 2);
}

// Answering No leaves the page and logs nothing. Yes cancels the current page before returning to
// the selection, where Home is disabled again.
TEST_F(Wizard, HomeAsksFirstAndCancelsThePage) {
    Choose(0, 0);
    Next();
    auto *Home = Child<QToolButton>("btnHome");
    ASSERT_TRUE(Home->isEnabled());
    Script().Calls.clear();
    Prompts.Answer(false);
    Home->click();
    EXPECT_EQ(Prompts.Shown.back().Text, QStringLiteral("Вернуться в начало?"));
    EXPECT_EQ(Prompts.Shown.back().Title, QStringLiteral("Внимание!"));
    EXPECT_TRUE(Script().Calls.isEmpty());
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Проверка состояния ПТК (2/3)"));

    Prompts.Answer(true);
    Home->click();
    EXPECT_EQ(Script().Calls.value(0), QStringLiteral("Проверка состояния ПТК.Cancel"));
    EXPECT_TRUE(OnSelectionPage());
    EXPECT_FALSE(Home->isEnabled());
    EXPECT_EQ(Window->windowTitle(), Caption);
}

// As with Home, No keeps the window and logs nothing; Yes cancels the shown page and hides the
// window.
TEST_F(Wizard, ExitAsksAndCancelsTheRunningPage) {
    Choose(0, 0);
    Script().Calls.clear();
    Prompts.Answer(false);
    Child<QToolButton>("btnExit")->click();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_TRUE(Script().Calls.isEmpty());
    EXPECT_EQ(Prompts.Shown.back().Title, QStringLiteral("Выход из приложения"));
    EXPECT_EQ(Prompts.Shown.back().Text, QStringLiteral("Вы действительно хотите выйти?"));

    Prompts.Answer(true);
    Child<QToolButton>("btnExit")->click();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Script().Calls, QStringList({QStringLiteral("Поиск.Cancel")}));
}

// Row 15 has no test class registered for its task, so building it fails: exactly one error box is
// shown and the selection stays.
TEST_F(Wizard, TaskNotBuiltYetStaysOnTheSelection) {
    // Nothing stands in for the RNDIS task.
    Choose(15, 0);
    ASSERT_EQ(Prompts.ErrorTexts().size(), 1);
    EXPECT_FALSE(Prompts.ErrorTexts()[0].isEmpty());
    EXPECT_TRUE(OnSelectionPage());
    EXPECT_EQ(Window->windowTitle(), Caption);
}

// The stored choice is a model number, not a row. Choosing row 7 or row 8 (both 53) restores row
// 8, and choosing row 9 or row 10 (both 30) restores row 10.
TEST_F(Wizard, StoredChoiceSelectsTheLastRowWithThatModelNumber) {
    struct Case {
        int Chosen, Selected;
    };
    // Rows 7 and 8 share the number 53, rows 9 and 10 the number 30.
    for (const Case C : {Case{8, 8}, Case{7, 8}, Case{9, 10}, Case{10, 10}}) {
        Devices()->setCurrentRow(C.Chosen);
        Tasks()->setCurrentRow(0);
        Next();
        Restart();
        EXPECT_EQ(Devices()->currentRow(), C.Selected) << "chosen row " << C.Chosen;
        EXPECT_EQ(Tasks()->currentRow(), 0);
    }
}

// Device ID 24 maps to row 0. A stored task row of 3 falls back to task 0, while a stored row of 1
// is honoured until the model changes.
TEST_F(Wizard, StoredTaskRowOutOfRangeSelectsTheFirstTask) {
    AppParams().SetLastDeviceID(24);
    AppParams().SetLastDeviceTask(3);
    AppParams().Save();
    Restart();
    EXPECT_EQ(Devices()->currentRow(), 0);
    EXPECT_EQ(Tasks()->currentRow(), 0);

    AppParams().SetLastDeviceTask(1);
    AppParams().Save();
    Restart();
    EXPECT_EQ(Tasks()->currentRow(), 1);
    Devices()->setCurrentRow(1);
    EXPECT_EQ(Tasks()->currentRow(), 0) << "another model always starts at its first task";
}

// After Home with Yes, a double-click on the task row builds the task again. The QPointer turning
// null shows the first task's pages were deleted.
TEST_F(Wizard, DoubleClickBuildsAFreshTaskLikeNext) {
    Choose(0, 0);
    QPointer<TPage> FirstPage = UIController().Page();
    Prompts.Answer(true);
    Child<QToolButton>("btnHome")->click();
    Devices()->setCurrentRow(0);
    Tasks()->setCurrentRow(0);
    const QPoint Row = Tasks()->visualItemRect(Tasks()->item(0)).center();
    QTest::mouseClick(Tasks()->viewport(), Qt::LeftButton, {}, Row);
    QTest::mouseDClick(Tasks()->viewport(), Qt::LeftButton, {}, Row);
    EXPECT_EQ(Header(), QStringLiteral("Проверка ПТК: Поиск (1/3)"));
    EXPECT_TRUE(FirstPage.isNull()) << "the previous task's pages were not freed";
    EXPECT_NE(UIController().Page(), nullptr);
}

// Row 13 builds TInstructionTask. The lowercase link leaves the page; the capitalised one advances
// and runs the page's OnNext.
TEST_F(Wizard, InformationLinkNextActsLikeTheNextButton) {
    Choose(13, 0);
    EXPECT_EQ(Header(), QStringLiteral("Проверка УМ: Подключение (1/2)"));
    auto *Html = Window->findChild<TInformationBrowser *>(QStringLiteral("Html"));
    ASSERT_NE(Html, nullptr);
    Q_EMIT Html->anchorClicked(QUrl(QStringLiteral("next")));
    EXPECT_EQ(Header(), QStringLiteral("Проверка УМ: Подключение (1/2)"));
    Q_EMIT Html->anchorClicked(QUrl(QStringLiteral("Next")));
    EXPECT_EQ(Header(), QStringLiteral("Проверка УМ: Проверка (2/2)"));
    EXPECT_TRUE(Script().Calls.contains(QStringLiteral("Подключение.OnNext")));
}

// Row 12 builds the progress task, whose work waits at its closed gate, and Next stays disabled
// meanwhile. No leaves the work running. Yes cancels it: the item's Cancel sets its interrupted
// flag and marks a user cancel, so the work reaches a completed, user-cancelled state.
TEST_F(Wizard, ExitWhileWorkRunsStopsItOnlyOnYes) {
    Choose(12, 0);
    const auto Work = TProgressTask::Work();
    ASSERT_TRUE(WaitUntil([&] { return Work->State().IsRunning(); }));
    EXPECT_FALSE(Child<QPushButton>("btnNext")->isEnabled());
    Prompts.Answer(false);
    Child<QToolButton>("btnExit")->click();
    EXPECT_TRUE(Work->State().IsRunning()) << "No must leave the work running";
    Prompts.Answer(true);
    Child<QToolButton>("btnExit")->click();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_TRUE(Work->State().Completed()) << "the window closed before the work stopped";
    EXPECT_TRUE(Work->State().UserCancelled());
}

// With no driver the menu item is disabled. Once the hook is installed it is enabled, the hook
// runs once, and its exception text reaches the error box unchanged.
TEST_F(Wizard, DriverPropertiesItemCallsTheDriverAndShowsItsError) {
    auto *Menu = Window->findChild<QMenu *>(QStringLiteral("pmMain"));
    QAction *Properties = Menu->actions().value(0);
    ASSERT_NE(Properties, nullptr);
    EXPECT_EQ(Properties->text(), QStringLiteral("Свойства драйвера ФР..."));
    Child<QToolButton>("btnMenu")->click();
    EXPECT_FALSE(Properties->isEnabled()) << "no driver connected";
    Menu->hide();

    int Calls = 0;
    TfmMain::SetDriverPropertiesHook([&](QWidget *) {
        ++Calls;
        throw Exception(QStringLiteral("-1, Нет связи"));
    });
    Child<QToolButton>("btnMenu")->click();
    ASSERT_TRUE(Properties->isEnabled());
    Properties->trigger();
    Menu->hide();
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Prompts.ErrorTexts(), QStringList({QStringLiteral("-1, Нет связи")}));
}

// The scripted prompts are taken out so the window shows a real QMessageBox. The click on Exit
// blocks inside that modal box, so a 10 ms timer finds the box, stops itself, records the button
// texts and clicks No. Sorting makes the comparison independent of button order.
TEST_F(Wizard, QtOwnButtonsReadRussianInTheRealExitQuestion) {
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()))
        << "Qt's Russian translations (qt6-translations-l10n) are not installed";
    IUserPrompts *Scripted = SetUserPrompts(nullptr);
    QStringList Buttons;
    QTimer Operator;
    QObject::connect(&Operator, &QTimer::timeout, [&] {
        auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!Box)
            return;
        Operator.stop();
        for (QAbstractButton *Button : Box->buttons())
            Buttons << Button->text();
        QTest::mouseClick(Box->button(QMessageBox::No), Qt::LeftButton);
    });
    Operator.start(10);
    QTest::mouseClick(Child<QToolButton>("btnExit"), Qt::LeftButton);
    SetUserPrompts(Scripted);
    Buttons.sort();
    EXPECT_EQ(Buttons, QStringList({QStringLiteral("&Да"), QStringLiteral("&Нет")}));
    EXPECT_TRUE(Window->isVisible()) << "No keeps Kalibra running";
}
