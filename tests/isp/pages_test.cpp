// The file and connection pages on their own: what they allow, remember and store.
#include "core/xmlutils.h"
#include "isp/filenamepage.h"
#include "isp/firmwarefilepage.h"
#include "isp/tcpconnectionpage.h"
#include "tests/support/printers.h"
#include "tests/ui/buttonrecorder.h"
#include "tests/ui/operator.h"
#include "tests/ui/scriptedprompts.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class FilePage : public ::testing::Test {
protected:
    QString NewFile(const QString &Name) {
        const QString Path = Dir.filePath(Name);
        QFile File(Path);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(":00000001FF\n");
        return Path;
    }
    QLabel *Missing() { return Page.findChild<QLabel *>(QStringLiteral("lblFileDoesentExist")); }

    QTemporaryDir Dir;
    TButtonRecorder Buttons;
    TScriptedPrompts Prompts;
    TfmFileName Page;
};

TEST_F(FilePage, NextOnlyForAFileThatExists) {
    Page.show();
    EXPECT_FALSE(Buttons.NextEnabled);
    EXPECT_TRUE(Missing()->isVisible());
    EXPECT_EQ(Missing()->text(), QStringLiteral("Файл отсутствует"));
    QLineEdit *Edit = Page.findChild<QComboBox *>(QStringLiteral("cbFileName"))->lineEdit();
    const QString File = NewFile(QStringLiteral("a.hex"));
    QTest::keyClicks(Edit, File);
    EXPECT_TRUE(Buttons.NextEnabled);
    EXPECT_FALSE(Missing()->isVisible());
    // A folder is not a file.
    Page.SetFileName(Dir.path());
    EXPECT_FALSE(Buttons.NextEnabled);
}

TEST_F(FilePage, TheOpenDialogChoosesAndRemembers) {
    Page.show();
    Prompts.FileName = NewFile(QStringLiteral("chosen.hex"));
    Click(Page.findChild<QToolButton *>(QStringLiteral("btnOpen")));
    EXPECT_EQ(Page.FileName(), Prompts.FileName);
    EXPECT_EQ(Page.History(), QStringList({Prompts.FileName}));
    EXPECT_TRUE(Buttons.NextEnabled);
    // Cancelled: nothing changes.
    const QString Before = Page.FileName();
    Prompts.FileName.clear();
    Click(Page.findChild<QToolButton *>(QStringLiteral("btnOpen")));
    EXPECT_EQ(Page.FileName(), Before);
}

TEST_F(FilePage, HistoryKeepsTheLastTenExistingFiles) {
    QStringList Files;
    for (int Index = 0; Index < 11; ++Index)
        Files << NewFile(QStringLiteral("f%1.hex").arg(Index));
    for (const QString &File : Files)
        Page.AddToHistory(File);
    Page.AddToHistory(Files[10]);
    Page.AddToHistory(Dir.filePath(QStringLiteral("absent.hex")));
    ASSERT_EQ(Page.History().size(), 10);
    EXPECT_EQ(Page.History().first(), Files[10]);
    EXPECT_EQ(Page.History().last(), Files[1]) << "the oldest has gone";
}

TEST_F(FilePage, StoresAndRestoresTheFileAndTheHistory) {
    const QString First = NewFile(QStringLiteral("one.hex"));
    const QString Second = NewFile(QStringLiteral("two.hex"));
    Page.AddToHistory(First);
    Page.AddToHistory(Second);
    Page.SetFileName(First);
    QDomDocument Document = XmlNewDocument();
    QDomElement Node =
        Document.appendChild(Document.createElement(QStringLiteral("T"))).toElement();
    Page.SaveToXML(Node);
    EXPECT_EQ(XmlReadString(Node, QStringLiteral("History"), QString()),
              Second + QStringLiteral("\r\n") + First);

    TfmFileName Restored;
    Restored.LoadFromXML(Node);
    EXPECT_EQ(Restored.FileName(), First);
    EXPECT_EQ(Restored.History(), QStringList({Second, First}));
}

TEST(FirmwareFilePage, StoresItsChoicesAndAnOlderInputKeepsTheDefaults) {
    QDomDocument Document = XmlNewDocument();
    QDomElement Node =
        Document.appendChild(Document.createElement(QStringLiteral("T"))).toElement();
    XmlWriteValue(Node, QStringLiteral("FileName"), QStringLiteral("/old/board.hex"));
    // Stored before the choices existed: read back, sending ahead.
    TfmFirmwareFile Older(true);
    Older.LoadFromXML(Node);
    EXPECT_EQ(Older.FileName(), QStringLiteral("/old/board.hex"));
    EXPECT_FALSE(Older.VerifyOnChip());
    EXPECT_FALSE(Older.LineByLine());

    Older.SetVerifyOnChip(true);
    Older.SetLineByLine(true);
    Older.SaveToXML(Node);
    TfmFirmwareFile Restored(true);
    Restored.LoadFromXML(Node);
    EXPECT_TRUE(Restored.VerifyOnChip());
    EXPECT_TRUE(Restored.LineByLine());
}

TEST(ConnectionPage, StoresItsInputAndFallsBackToTheDefaults) {
    TButtonRecorder Buttons;
    TfmTCPConnection Page;
    QDomDocument Document = XmlNewDocument();
    QDomElement Empty =
        Document.appendChild(Document.createElement(QStringLiteral("T"))).toElement();
    Page.LoadFromXML(Empty);
    EXPECT_EQ(Page.IPAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Page.TCPPort(), 12345);
    EXPECT_EQ(Page.ProtocolType(), 1);

    Page.AddToHistory(QStringLiteral("127.0.0.2"));
    Page.findChild<QLineEdit *>(QStringLiteral("edtTCPPort"))->setText(QStringLiteral("4001"));
    Page.findChild<QComboBox *>(QStringLiteral("cbProtocol"))->setCurrentIndex(0);
    QDomElement Node = Document.createElement(QStringLiteral("U"));
    Page.SaveToXML(Node);
    TfmTCPConnection Restored;
    Restored.LoadFromXML(Node);
    EXPECT_EQ(Restored.History(), QStringList({QStringLiteral("127.0.0.2")}));
    EXPECT_EQ(Restored.TCPPort(), 4001);
    EXPECT_EQ(Restored.ProtocolType(), 0);

    // A port that is not a number in 1..65535 is refused with a message.
    for (const char *Bad : {"abc", "0", "65536", ""}) {
        Restored.findChild<QLineEdit *>(QStringLiteral("edtTCPPort"))
            ->setText(QString::fromLatin1(Bad));
        EXPECT_THROW(Restored.TCPPort(), Exception) << Bad;
    }
}

} // namespace
