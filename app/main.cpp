#include "app/subsystems.h"
#include "core/dm.h"
#include "core/log.h"
#include "ui/mainwindow.h"
#include "ui/qttranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

namespace {

// Only the start-up tests set KALIBRA_TEST_CLOSE_AFTER_MS: they close the window and answer Yes
// to the exit question, as the operator would.
void CloseAsTheOperatorWould(QWidget &Window) {
    const int CloseAfterMs = qEnvironmentVariableIntValue("KALIBRA_TEST_CLOSE_AFTER_MS");
    if (CloseAfterMs <= 0)
        return;
    QTimer::singleShot(CloseAfterMs, &Window, [&Window] {
        auto *Answer = new QTimer(&Window);
        QObject::connect(Answer, &QTimer::timeout, [Answer] {
            if (auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Answer->stop();
                Box->button(QMessageBox::Yes)->click();
            }
        });
        Answer->start(20);
        Window.close();
    });
}

} // namespace

int main(int argc, char **argv) {
    QApplication App(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/kalibra.svg")));
    const bool Translated = InstallQtTranslations(App);
    ConnectSubsystems();
    TDM Images;
    TfmMain Main;
    // Only now does the log write to its file.
    if (!Translated)
        GlobalLog().Warn(QStringLiteral("Переводы Qt не установлены: стандартные кнопки и "
                                        "диалоги будут на английском"));
    CloseAsTheOperatorWould(Main);
    return App.exec();
}
