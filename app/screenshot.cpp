// Pictures the selection page and every page of every registered task into a folder, with an
// index.md that shows them: offscreen, against an in-process virtual bench.
// Usage: kalibra-screenshot [folder]   (default: gallery)
#include "app/gallery.h"
#include "app/subsystems.h"
#include "core/dm.h"
#include "platform/process.h"
#include "sim/publishedbench.h"
#include "ui/mainwindow.h"
#include "ui/qttranslations.h"
#include "ui/userprompts.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr char CopyMark[] = "KALIBRA_SCREENSHOT_COPY";

// Pages save their input beside the program: a copy in a folder of its own keeps the gallery's
// walk away from the Devices.xml and logs of the kalibra built beside it.
int RunFromCopy(int argc, char **argv) {
    QCoreApplication App(argc, argv);
    QTemporaryDir Folder;
    const QString Copy = Folder.filePath(QStringLiteral("kalibra-screenshot"));
    if (!Folder.isValid() || !QFile::copy(platform::ExecutablePath(), Copy)) {
        std::fprintf(stderr, "cannot copy the program into a temporary folder\n");
        return 1;
    }
    QProcess Process;
    Process.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QString::fromLatin1(CopyMark), QStringLiteral("1"));
    // A private home: no stored choice or page input of the user's shows in the pictures.
    for (const char *Name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        Environment.insert(QString::fromLatin1(Name), Folder.path());
    Process.setProcessEnvironment(Environment);
    Process.start(Copy, QCoreApplication::arguments().mid(1));
    if (!Process.waitForFinished(-1) || Process.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "the gallery's walk did not end normally\n");
        return 1;
    }
    return Process.exitCode();
}

// Keeps the walk going: questions are answered Yes, messages go to the error output, file and
// folder dialogs are cancelled.
class TGalleryPrompts : public IUserPrompts {
public:
    bool Ask(const QString &, const QString &, TPromptIcon, bool) override { return true; }
    void Show(const QString &Title, const QString &Text, TPromptIcon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(Title), qPrintable(Text));
    }
    QString OpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString FolderName(const QString &, const QString &) override { return {}; }
};

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet(CopyMark))
        return RunFromCopy(argc, argv);

    QApplication App(argc, argv);
    InstallQtTranslations(App);
    ConnectSubsystems();
    // Free loopback ports, so that a running demo bench does not stand in the way.
    const sim::PublishedBench Bench(sim::BenchSetup::Default().OnFreePorts());
    TGalleryPrompts Prompts;
    SetUserPrompts(&Prompts);
    TGalleryOptions Options;
    Options.Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    TDM Images;
    TfmMain Main;
    Main.show();
    const int Failures = TGallery(Main, Options).Make();
    SetUserPrompts(nullptr);
    return Failures == 0 ? 0 : 1;
}
