#include "app/gallery.h"

#include "core/appmanager.h"
#include "core/devices.h"
#include "ui/mainwindow.h"
#include "ui/uicontroller.h"
#include "work/devicetask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <set>

namespace {

void Note(const QString &Text) {
    std::fprintf(stderr, "%s\n", qPrintable(Text));
}

} // namespace

TGallery::TGallery(TfmMain &AWindow, TGalleryOptions AOptions)
    : FWindow(AWindow)
    , FOptions(std::move(AOptions)) {}

int TGallery::Make() {
    if (!QDir().mkpath(FOptions.Folder)) {
        Note(QStringLiteral("cannot create %1").arg(FOptions.Folder));
        return 1;
    }
    FIndex << QStringLiteral("# Pages of the wizard") << QString()
           << QStringLiteral("Made by `scripts/screenshots.sh` against the virtual bench "
                             "(offscreen). For each task, the first model that offers it.")
           << QString() << QStringLiteral("## Выберите устройство и задачу") << QString();
    Settle();
    if (Picture(QStringLiteral("selection-page.png")))
        FIndex << QStringLiteral("![](selection-page.png)") << QString();

    std::set<TDeviceTaskClass> Done;
    const TDevices &Devices = AppManager().Devices();
    for (int Model = 0; Model < Devices.Count(); ++Model) {
        const TTaskList &Tasks = Devices.Items(Model).TaskList();
        for (int Row = 0; Row < Tasks.Count(); ++Row) {
            const TDeviceTaskClass Class = Tasks.Items(Row).DeviceTaskClass();
            if (!FindDeviceTaskFactory(Class) || !Done.insert(Class).second)
                continue;
            PictureTask(Model, Row);
        }
    }

    QFile Index(QDir(FOptions.Folder).filePath(QStringLiteral("index.md")));
    if (!Index.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        Index.write(FIndex.join(QLatin1Char('\n')).toUtf8()) < 0) {
        Note(QStringLiteral("cannot write %1").arg(Index.fileName()));
        ++FFailures;
    }
    return FFailures;
}

void TGallery::PictureTask(int Model, int Row) {
    const TDevice &Device = AppManager().Devices().Items(Model);
    const TTaskListItem &Item = Device.TaskList().Items(Row);
    FIndex << QStringLiteral("## %1: %2").arg(Device.Name(), Item.Description()) << QString();
    Choose(Model, Row);
    TDeviceTask *Task = UIController().GetCurrentTask();
    if (!Task || UIController().PageIndex() < 0) {
        Note(QStringLiteral("%1: the task did not start").arg(Device.Name()));
        ++FFailures;
        return;
    }
    const int Count = Task->Pages().Count();
    for (int Number = 1; Number <= Count; ++Number) {
        if (UIController().PageIndex() != Number - 1 || UIController().GetCurrentTask() != Task) {
            try {
                UIController().SetStep(Number);
            } catch (const std::exception &E) {
                // Shown out of order a page may miss what earlier pages would have given it.
                Note(QStringLiteral("%1, page %2: %3")
                         .arg(Task->Name())
                         .arg(Number)
                         .arg(QString::fromUtf8(E.what())));
            }
        }
        TPage *Page = Task->Pages().Items(Number - 1);
        if (FWindow.ShownPage() != Page) {
            Note(QStringLiteral("%1, page %2 does not show").arg(Task->Name()).arg(Number));
            ++FFailures;
            continue;
        }
        Settle();
        // Named after the catalog item: several items create tasks of the same class and name.
        const QString FileName = QStringLiteral("%1-%2.png").arg(Item.Name()).arg(Number);
        if (Picture(FileName))
            FIndex << QStringLiteral("### %1. %2").arg(Number).arg(Page->Caption()) << QString()
                   << QStringLiteral("![](%1)").arg(FileName) << QString();
        if (Number < Count && NextButton()->isEnabled())
            NextButton()->click();
    }
    UIController().Home();
    Pump(FOptions.Settle);
}

void TGallery::Choose(int Model, int Row) {
    auto *Devices = FWindow.findChild<QListWidget *>(QStringLiteral("lvDevices"));
    auto *Tasks = FWindow.findChild<QListWidget *>(QStringLiteral("lvTasks"));
    Devices->setCurrentRow(Model);
    Tasks->setCurrentRow(Row);
    NextButton()->click();
}

void TGallery::Settle() {
    QElapsedTimer Waited;
    Waited.start();
    while (!NextButton()->isEnabled() && Waited.elapsed() < FOptions.NextLimit.count())
        Pump(std::chrono::milliseconds(50));
    Pump(FOptions.Settle);
}

void TGallery::Pump(std::chrono::milliseconds Time) {
    QEventLoop Loop;
    QTimer::singleShot(Time, &Loop, &QEventLoop::quit);
    Loop.exec();
}

bool TGallery::Picture(const QString &FileName) {
    const QString Path = QDir(FOptions.Folder).filePath(FileName);
    if (FWindow.grab().save(Path, "PNG"))
        return true;
    Note(QStringLiteral("cannot write %1").arg(Path));
    ++FFailures;
    return false;
}

QPushButton *TGallery::NextButton() const {
    return FWindow.findChild<QPushButton *>(QStringLiteral("btnNext"));
}
