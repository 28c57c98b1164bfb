// The driver's settings dialog as the operator uses it, against the bench's ports.
#include "driver/deviceprotocol.h"
#include "driver/ferrun.h"
#include "driver/ferrunproperties.h"
#include "sim/publishedbench.h"
#include "tests/support/printers.h"
#include "ui/qttranslations.h"
#include "ui/serialportbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class PropertiesDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bench = new sim::PublishedBench("device p1 fiscal-ostrel01\n"
                                        "port rs0 rs232 p1 ПТК, RS-232\n"
                                        "port usb0 usb p1 ПТК, USB\n");
    }
    static void TearDownTestSuite() { delete bench; }
    void SetUp() override {
        driver.BaudRate = 1; // the Ostrel-01's 4800 Bd
        driver.Timeout = 100;
    }
    void TearDown() override { driver.Disconnect(); }

    TSerialPortBox *Port(QDialog &dialog) {
        return dialog.findChild<TSerialPortBox *>(QStringLiteral("cbPort"));
    }
    QPushButton *Button(QDialog &dialog, QDialogButtonBox::StandardButton which) {
        return dialog.findChild<QDialogButtonBox *>()->button(which);
    }
    static QStringList Items(const QComboBox &box) {
        QStringList items;
        for (int i = 0; i < box.count(); ++i)
            items << box.itemText(i);
        return items;
    }
    // Opens the list from the keyboard and clicks the row with this text. (A list opened by a
    // mouse press ignores a release that comes sooner than a double click would.)
    static void Choose(QComboBox &box, const QString &text) {
        box.setFocus();
        QTest::keyClick(&box, Qt::Key_F4);
        QAbstractItemView *view = box.view();
        ASSERT_TRUE(view->isVisible()) << "the list did not open";
        const int row = box.findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        const QRect rect = view->visualRect(box.model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_FALSE(view->isVisible()) << "the list stayed open";
    }

    static inline sim::PublishedBench *bench = nullptr;
    TFerrun driver;
};

TEST_F(PropertiesDialog, ListsTheBenchPortsByNameAndWritesTheChosenNumber) {
    driver.ComNumber = 301;
    TFerrunPropertiesDialog dialog(driver);
    dialog.show();
    TSerialPortBox *port = Port(dialog);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->accessibleName(), QStringLiteral("Порт"));
    EXPECT_EQ(port->currentText(), QStringLiteral("ttyBENCH0 — ПТК, RS-232"));
    EXPECT_TRUE(Items(*port).contains(QStringLiteral("ttyBENCH1 — ПТК, USB")))
        << Items(*port).join(QStringLiteral(", ")).toStdString();

    Choose(*port, QStringLiteral("ttyBENCH1 — ПТК, USB"));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btnCheck")), Qt::LeftButton);
    EXPECT_EQ(dialog.CheckResult(), QStringLiteral("Связь есть: ПТК Ostrel-01 (модель 24)"))
        << "the chosen port's number did not reach the driver";
    EXPECT_EQ(driver.ComNumber, 302);

    Choose(*port, QStringLiteral("ttyBENCH0 — ПТК, RS-232"));
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(driver.ComNumber, 301);
}

TEST_F(PropertiesDialog, AStoredPortThatIsAbsentStaysChosenAndMarked) {
    ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance()))
        << "Qt's Russian translations (qt6-translations-l10n) are not installed";
    driver.ComNumber = 198; // ttyUSB97
    TFerrunPropertiesDialog dialog(driver);
    dialog.show();
    TSerialPortBox *port = Port(dialog);
    EXPECT_EQ(port->currentText(), QStringLiteral("ttyUSB97 — отсутствует"));
    EXPECT_EQ(Items(*port).filter(QStringLiteral("ttyBENCH")).size(), 2);

    // Cancel after choosing another port keeps the stored one; so does OK without a choice.
    Choose(*port, QStringLiteral("ttyBENCH1 — ПТК, USB"));
    QPushButton *cancel = Button(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Отмена"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(driver.ComNumber, 198);

    TFerrunPropertiesDialog again(driver);
    again.show();
    EXPECT_EQ(Port(again)->currentText(), QStringLiteral("ttyUSB97 — отсутствует"));
    QTest::mouseClick(Button(again, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(driver.ComNumber, 198);
}

} // namespace
