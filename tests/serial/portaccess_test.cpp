// Opening a port the user may not use, as a user who is not root: the message says why and how
// to mend it, on the serial port and through the driver.
#include "driver/ferrun.h"
#include "driver/ferrunsearch.h"
#include "isp/ispsearch.h"
#include "platform/portnames.h"
#include "serial/serialexceptions.h"
#include "serial/serialport.h"
#include "sim/publishedbench.h"
#include "tests/driver/searchtesting.h"
#include "tests/support/printers.h"
#include "tests/support/unprivileged.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using P = QFile::Permission;

QString Expected(const QString &Path, const QString &User) {
    const QFileInfo Node(QFileInfo(Path).canonicalFilePath());
    const QString Text =
        QStringLiteral("Невозможно открыть порт \"ttyBENCH0\": нет прав доступа. ");
    if (Node.groupId() == 0 || !Node.permission(P::ReadGroup) || !Node.permission(P::WriteGroup))
        return Text + QStringLiteral("Попросите администратора дать пользователю %1 права на "
                                     "чтение и запись %2.")
                          .arg(User, Path);
    return Text +
           QStringLiteral("Добавьте пользователя %1 в группу \"%2\" (sudo usermod -aG %2 %1) "
                          "и войдите в систему заново.")
               .arg(User, Node.group());
}

QString SearchText(const TSearchDeviceFactory &Factory) {
    const ISearchDevicePtr Search = Factory.Instance();
    StartSearch(*Search, platform::FirstBenchPortNumber, 100);
    return WaitFinished(*Search).Text;
}

// What the port, the driver and the two kinds of search say about the bench's first port.
QString OpenMessages() {
    QString Port;
    try {
        TSerialPort Serial;
        Serial.SetPortName(QStringLiteral("ttyBENCH0"));
        Serial.Open();
        Port = QStringLiteral("opened");
    } catch (const ESerialPortDenied &E) {
        Port = E.Message();
    } catch (const std::exception &E) {
        Port = QStringLiteral("another error: ") + QString::fromUtf8(E.what());
    }
    TFerrun Driver;
    Driver.ComNumber = 301;
    Driver.BaudRate = 1;
    Driver.Timeout = 100;
    const int Code = Driver.GetDeviceMetrics();
    return QStringList(
               {Port, QString::number(Code) + QStringLiteral(", ") + Driver.ResultCodeDescription,
                SearchText(TFerrunSearchDeviceFactory()), SearchText(TFRISPSearchDeviceFactory())})
        .join(QLatin1Char('\n'));
}

TEST(PortAccess, NoPermissionNamesTheGroupOrTheAdministrator) {
    sim::PublishedBench Bench("device p1 fiscal-ostrel01\nport rs0 rs232 p1 ПТК, RS-232\n");
    const QString Link = Bench.Bench().PortPath("rs0");
    const QString Node = QFileInfo(Link).canonicalFilePath();
    const bool Root = geteuid() == 0;
    // "nobody" must reach the link in the bench's private folder.
    ASSERT_TRUE(QFile::setPermissions(Bench.Bench().Folder(), P::ReadOwner | P::WriteOwner |
                                                                  P::ExeOwner | P::ReadOther |
                                                                  P::ExeOther));
    if (Root) {
        ASSERT_TRUE(GiveToGroup(Node, "dialout")) << "no group dialout";
    }
    const QString User = Root ? QStringLiteral("nobody") : QFileInfo(Node).owner();
    const struct {
        const char *Case;
        QFile::Permissions Rights;
    } cases[] = {
        {"the group may use the port", P::ReadGroup | P::WriteGroup},
        {"only the owner may", P::ReadOwner | P::WriteOwner},
    };
    for (const auto &c : cases) {
        // A non-root owner takes its own rights away; root is not the user that tries.
        ASSERT_TRUE(QFile::setPermissions(Node, Root ? c.Rights | P::ReadOwner | P::WriteOwner
                                                     : c.Rights & ~(P::ReadOwner | P::WriteOwner)));
        const TUnprivilegedRun Run = RunUnprivileged(OpenMessages);
        if (!Run.Ran)
            GTEST_SKIP() << Run.Skipped.toStdString();
        const QString Message = Expected(Link, User);
        EXPECT_EQ(Run.Result.split(QLatin1Char('\n')),
                  QStringList({Message, QStringLiteral("-2, ") + Message, Message, Message}))
            << c.Case;
    }
}

} // namespace
