// The module check, the RNDIS setup and the network checks against simulated modules: the
// branches the module's state takes them through, and the faults they must report.
#include "core/errors.h"
#include "modules/networkchecks.h"
#include "modules/umchecktask.h"
#include "platform/benchio.h"
#include "tests/modules/modulebench.h"
#include "tests/support/printers.h"
#include "tests/work/workitemtesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// How long a whole check may take on a loaded machine.
constexpr qint64 RunLimitMs = 60000;

// Each test builds a new fixture and with it a new TModuleBench, so commands sent through Control
// in one test, such as errors or "dhcp never", never reach the next test.
class ModuleChecks : public ::testing::Test {
protected:
    TModuleBench Bench;

    // Execute starts the item; the test thread then polls for Completed for up to RunLimitMs and
    // joins the item's thread with WaitForThread. Several tests call Run on the same item more
    // than once, and this way each later Execute starts after the previous thread has finished.
    template <class TItem>
    static void Run(TItem &Item) {
        Item.Execute();
        EXPECT_TRUE(WaitUntil([&] { return Item.State().Completed(); }, RunLimitMs));
        Item.WaitForThread();
    }
    template <class TItem>
    static std::shared_ptr<TItem> NewCheck() {
        // ComputerTime is fixed at 2031-05-06 07:08:09, so the clock that the check writes to the
        // module can be matched exactly in the bench's "state" output, down to "clock
        // 2031-05-06T07:08".
        auto Item = NewWorkItem<TItem>();
        Item->ComputerTime = [] { return QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9)); };
        return Item;
    }
    // The whole outcome: its text, and the summary when it succeeded.
    template <class TItem>
    static std::string Outcome(TItem &Item) {
        // On failure the text is followed by " / " and FailedInfo; on success the text is returned
        // alone, so an assertion message names the fault only when there is one.
        return Item.State().Text().toStdString() +
               (Item.State().Succeeded() ? "" : " / " + Item.State().FailedInfo().toStdString());
    }
    std::string Control(const std::string &Device, const std::string &Words) {
        return Bench.Control(Device, Words);
    }
    // Writes a module's tables as the settings pages do, through the driver.
    void Static(const std::string &Device, const std::string &Address) {
        Control(Device, "table 16 1 1");
        const QStringList Octets = QString::fromStdString(Address).split(QLatin1Char('.'));
        for (int Index = 0; Index < 4; ++Index)
            Control(Device,
                    "table 16 " + std::to_string(3 + Index) + " " + Octets[Index].toStdString());
    }
};

} // namespace

// Every case runs first on "um" with TCheckUMWorkTask and then on "tab" with TSetRNDISWorkTask.
// All of them share this test's one bench, so each case starts from whatever the previous check
// left on that module.
TEST_F(ModuleChecks, EachStateOfTheModuleIsLeftForTheCheck) {
    struct TCase {
        const char *Name;
        std::vector<std::string> Setup;
        // On "um" the item count and the final item number are both expected to equal UMItems. For
        // example, "mode 9" expects 3 of 3, while "idle" expects 2 of 2.
        int UMItems;    // progress of the module check
        int RndisItems; // and of the RNDIS setup, which starts with three
        int RndisSteps;
        // The trailing space makes the match exact, so "mode 4 " cannot match a longer number that
        // starts with 4.
        std::string Mode = "mode 4 "; // afterwards
    };
    const TCase Cases[] = {
        {"idle", {}, 2, 2, 2},
        {"open shift, closed without a printer", {"shift on"}, 2, 3, 2},
        {"shift over 24 h", {"shift expired"}, 2, 3, 2},
        {"open document", {"check on"}, 2, 3, 2, "mode 2 "},
        {"mode 9", {"techreset on"}, 3, 3, 3},
        {"status 116", {"ramerror on"}, 3, 3, 3},
        {"reset answers 147 once", {"techreset on", "error 0x16 147 1"}, 3, 3, 3},
    };
    for (const TCase &Case : Cases) {
        for (const std::string &Device : {std::string("um"), std::string("tab")}) {
            SCOPED_TRACE(std::string(Case.Name) + " on " + Device);
            for (const std::string &Words : Case.Setup)
                Control(Device, Words);
            Bench.Connect(Device);
            // Both task types are held through their common base, so the run and the assertions
            // below are shared by the two devices.
            std::shared_ptr<TModuleCheckWorkTask> Item;
            if (Device == "um")
                Item = NewCheck<TCheckUMWorkTask>();
            else
                Item = NewCheck<TSetRNDISWorkTask>();
            Run(*Item);
            ASSERT_TRUE(Item->State().Succeeded()) << Outcome(*Item);
            EXPECT_EQ(Item->State().Text(), QStringLiteral("Операция выполнена успешно"));
            const int Items = Device == "um" ? Case.UMItems : Case.RndisItems;
            // On "tab" the count and the number reached can differ. For example, "open shift"
            // expects 3 items with the item number at 2.
            const int Steps = Device == "um" ? Case.UMItems : Case.RndisSteps;
            EXPECT_EQ(Item->State().ItemCount(), Items);
            EXPECT_EQ(Item->State().ItemNumber(), Steps);
            // Nothing pending, the clock from the computer, the driver back at its time-out.
            EXPECT_THAT(Control(Device, "state"), ::testing::HasSubstr(Case.Mode));
            EXPECT_THAT(Control(Device, "state"), ::testing::HasSubstr("clock 2031-05-06T07:08"));
            // Connect set the time-out to 1000, so this checks that the task restores whatever it
            // changed on the shared driver.
            EXPECT_EQ(FiscalDriver()->Timeout, 1000);
        }
    }
}

TEST_F(ModuleChecks, ResetThatKeepsAnswering147Fails) {
    Control("um", "techreset on");
    // The same setup as the "reset answers 147 once" case, but with 2 instead of 1 as the last
    // word. The check that passes with one such answer must fail with two, and its FailedInfo must
    // start with the code.
    Control("um", "error 0x16 147 2");
    Bench.Connect("um");
    auto Item = NewCheck<TCheckUMWorkTask>();
    Run(*Item);
    EXPECT_FALSE(Item->State().Succeeded());
    EXPECT_TRUE(Item->State().FailedInfo().startsWith(QStringLiteral("147, "))) << Outcome(*Item);
}

TEST_F(ModuleChecks, SummaryOfTheModuleAndItsFiscalDrive) {
    // Life phase 3 appears in the summary as "03h, 3". The value "ABC-1" written to table 23,
    // field 11, is reported as "НЕ ВВЕДЕН", while the digits given to umlan below are shown as
    // they are.
    Control("um", "fn life 3");
    Control("um", "table 23 11 ABC-1");
    Control("um", "table 14 1 254");
    Bench.Connect("um");
    auto Item = NewCheck<TCheckUMWorkTask>();
    Run(*Item);
    ASSERT_TRUE(Item->State().Succeeded()) << Outcome(*Item);
    EXPECT_TRUE(Item->WiFiSupported());
    const QString Summary = Item->State().SuccessText();
    for (const char *Line :
         {"<html><body><font face=\"courier new\" size=\"2\"><b>Состояние ПТК: 4, ",
          "<b>Состояние фазы жизни ФН: 03h, 3 </b><br>",
          "&nbsp;&nbsp;Проведена настройка ФН:<b> 1 </b><br>",
          "&nbsp;&nbsp;Открыт фискальный режим:<b> 1 </b><br>",
          "&nbsp;&nbsp;Закрыт фискальный режим:<b> 0 </b><br>",
          "&nbsp;&nbsp;Закончена передача фискальных данных в ОФД:<b> 0 </b><br>",
          "Наличие WiFi:<b> Да </b><br>", "UIN :<b> НЕ ВВЕДЕН</b> <br>",
          "SD Card :<b> ОТСУТСТВУЕТ</b> <br>", "Прошивка :<b> A.2.24310 ("})
        EXPECT_TRUE(Summary.contains(QString::fromUtf8(Line))) << Line << "\n"
                                                               << Summary.toStdString();
    // The module check's summary has no RNDIS line; only the tablet's RNDIS summary below has one.
    EXPECT_FALSE(Summary.contains(QStringLiteral("RNDIS")));

    // The same item is run again against umlan, whose setup has wifi=off, so WiFiSupported turns
    // false and the summary says "Нет".
    Control("umlan", "table 23 11 0123456789");
    Bench.Connect("umlan");
    Run(*Item);
    ASSERT_TRUE(Item->State().Succeeded()) << Outcome(*Item);
    EXPECT_FALSE(Item->WiFiSupported());
    EXPECT_TRUE(Item->State().SuccessText().contains(QStringLiteral("Наличие WiFi:<b> Нет ")));
    EXPECT_TRUE(Item->State().SuccessText().contains(
        QStringLiteral("UIN :<b> 0123456789</b> <br>SD Card :<b> ПРИСУТСТВУЕТ</b> <br>")));
}

TEST_F(ModuleChecks, RndisSwitchedOnOrReportedOff) {
    Bench.Connect("tab");
    auto Item = NewCheck<TSetRNDISWorkTask>();
    Run(*Item);
    ASSERT_TRUE(Item->State().Succeeded()) << Outcome(*Item);
    // After the task, table 21 field 9 on the tablet must read 1.
    EXPECT_EQ(Control("tab", "table 21 9"), "1");
    const QString Summary = Item->State().SuccessText();
    EXPECT_TRUE(Summary.contains(QStringLiteral("RNDIS :<b> Включен</b> <br>Прошивка ")));
    // The RNDIS summary carries no fiscal-drive lines.
    EXPECT_FALSE(Summary.contains(QStringLiteral("ФН")));

    // A module that keeps the switch off: no failure, the summary says so.
    Control("tab", "table 21 9 0");
    // The switch is cleared and the module told to keep RNDIS off. The task still succeeds, and
    // reports the state as "Выключен" in its summary.
    Control("tab", "rndis off");
    Run(*Item);
    ASSERT_TRUE(Item->State().Succeeded()) << Outcome(*Item);
    EXPECT_TRUE(Item->State().SuccessText().contains(QStringLiteral("RNDIS :<b> Выключен</b>")));
}

TEST_F(ModuleChecks, BatteryMustShowAVoltage) {
    // One that comes up after two seconds is waited for.
    Control("um", "voltage battery 0 2000");
    Bench.Connect("um");
    auto Item = NewCheck<TCheckUMWorkTask>();
    Run(*Item);
    EXPECT_TRUE(Item->State().Succeeded()) << Outcome(*Item);
    EXPECT_FALSE(
        Item->State().SuccessText().contains(QStringLiteral("Напряжение батареи ПТК:<b> 0")));

    Control("um", "voltage battery 0");
    // With a 300 ms wait polled every 100 ms, a voltage that stays at 0 fails after about three
    // readings, instead of making the test wait for the default.
    Item->BatteryWait = 300ms;
    Item->BatteryPoll = 100ms;
    Run(*Item);
    EXPECT_FALSE(Item->State().Succeeded());
    EXPECT_EQ(Item->State().FailedInfo(), QStringLiteral("Нет напряжения на батарее питания"));

    // The operator stops the wait.
    Item->BatteryWait = 60s;
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Item->State().ItemNumber() >= 1; }));
    Item->Cancel();
    EXPECT_TRUE(Item->State().UserCancelled());
    EXPECT_EQ(Item->State().Text(), QStringLiteral("Операция отменена"));
}

TEST_F(ModuleChecks, LanReachesTheModuleWhereItsAddressLeadsOrSaysWhy) {
    // DHCP: the module obtains its address after a while, then answers over TCP there.
    Control("um", "table 16 1 0");
    Bench.Connect("um");
    auto Lan = NewWorkItem<TCheckLANWorkTask>();
    Run(*Lan);
    ASSERT_TRUE(Lan->State().Succeeded()) << Outcome(*Lan);
    // The bench chooses the TCP port (tcpport=0 in the setup), so the expected text takes the port
    // from the bench's network entry.
    const auto Endpoint = Bench.Bench().Network("um");
    ASSERT_TRUE(Endpoint);
    EXPECT_EQ(Lan->State().SuccessText(),
              QStringLiteral("<html><body>Успешно подключено 127.0.0.2:%1</body></html>")
                  .arg(Endpoint->Port));
    EXPECT_EQ(Lan->State().ItemNumber(), 2);

    // A static address: no wait.
    Static("um", "127.0.0.12");
    Run(*Lan);
    ASSERT_TRUE(Lan->State().Succeeded()) << Outcome(*Lan);
    EXPECT_TRUE(Lan->State().SuccessText().contains(QStringLiteral("127.0.0.12:")));

    // A module that never obtains an address.
    Control("um", "dhcp never");
    Control("um", "table 16 1 0");
    // With "dhcp never" and a 300 ms DhcpWait, the task gives up quickly and reports the DHCP
    // failure.
    Lan->DhcpWait = 300ms;
    Run(*Lan);
    EXPECT_EQ(Lan->State().FailedInfo(), QStringLiteral("Не удается получить IP по DHCP 2"));

    // Nothing listens where the module's address leads.
    int Listener = -1;
    // Port 0 lets the system pick a free port. Closing the listener right after reading the port
    // leaves an address where nothing accepts connections.
    ASSERT_EQ(platform::ListenTcp(0, Listener), 0);
    const std::uint16_t FreePort = platform::BoundPort(Listener);
    platform::CloseHandle(Listener);
    Static("quiet", "127.0.0.1");
    Control("quiet", "table 21 4 " + std::to_string(FreePort));
    Bench.Connect("quiet");
    Run(*Lan);
    EXPECT_EQ(Lan->State().FailedInfo(), QStringLiteral("Ошибка: Порт недоступен"));
}

TEST_F(ModuleChecks, CancelEndsTheDhcpWaitAtOnce) {
    Control("um", "dhcp never");
    Control("um", "table 16 1 0");
    Bench.Connect("um");
    auto Lan = NewWorkItem<TCheckLANWorkTask>();
    Lan->Execute();
    // The text shows that the task is inside the DHCP wait, and that wait would never end with
    // "dhcp never".
    ASSERT_TRUE(WaitUntil(
        [&] { return Lan->State().Text() == QStringLiteral("Ожидание получения IP адреса..."); }));
    Lan->Cancel();
    // The state is checked right after Cancel returns, with no wait, so Cancel must have ended the
    // task by then.
    EXPECT_TRUE(Lan->State().UserCancelled());
    EXPECT_FALSE(Lan->State().Succeeded());
}

TEST_F(ModuleChecks, WifiJoinsThenThreeProbesRenameTheAccessPoint) {
    Control("um", "serial 12345678");
    // The WiFi page's writes.
    Control("um", "table 21 6 1");
    // Field 7 of table 21 is written as "Цех", and the check must replace it; the assertions below
    // expect "123456" there and the module's serial in field 8.
    Control("um", "table 21 7 Цех");
    Control("um", "table 16 1 0");
    Bench.Connect("um");
    auto Wifi = NewWorkItem<TCheckWiFiWorkTask>();
    Run(*Wifi);
    ASSERT_TRUE(Wifi->State().Succeeded()) << Outcome(*Wifi);
    // A first run that joins WiFi uses all four items.
    EXPECT_EQ(Wifi->State().ItemCount(), 4);
    EXPECT_EQ(Wifi->State().ItemNumber(), 4);
    const auto Endpoint = Bench.Bench().Network("um");
    ASSERT_TRUE(Endpoint);
    EXPECT_EQ(Wifi->State().SuccessText(),
              QStringLiteral("<html><body>Успешно подключено по WiFi 127.0.0.2:%1</body></html>")
                  .arg(Endpoint->Port));
    EXPECT_EQ(Control("um", "table 21 7"), "123456");
    EXPECT_EQ(Control("um", "table 21 8"), "12345678");

    // The first two probes are not answered: the third one counts.
    Control("um", "error 0x11 80 2");
    Run(*Wifi);
    ASSERT_TRUE(Wifi->State().Succeeded()) << Outcome(*Wifi);
    EXPECT_EQ(Wifi->State().ItemNumber(), 2);
}

TEST_F(ModuleChecks, WifiReportsOnlyOnceItsLastProbeIsOver) {
    Control("um", "table 21 6 1");
    Control("um", "table 21 7 Цех");
    Control("um", "table 16 1 0");
    Bench.Connect("um");
    // The first probe is answered, the other two are refused.
    Control("um", "error 0x11 80 2 1");
    auto Wifi = NewWorkItem<TCheckWiFiWorkTask>();
    bool SawSuccess = false;
    Wifi->Execute();
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The success flag is sampled on every poll. If the task ever showed itself completed
            // and succeeded, even for a moment after the first probe, the flag would stay set.
            SawSuccess = SawSuccess || (Wifi->State().Completed() && Wifi->State().Succeeded());
            return Wifi->State().Completed();
        },
        RunLimitMs));
    Wifi->WaitForThread();
    EXPECT_FALSE(SawSuccess);
    EXPECT_FALSE(Wifi->State().Succeeded());
    // The reported fault is the refusal that the later probes received.
    EXPECT_EQ(Wifi->State().FailedInfo(), QStringLiteral("Ошибка: Идет печать предыдущей команды"));
}

TEST_F(ModuleChecks, WifiThatNeverConnectsOrIsMissing) {
    Control("um", "wifi never");
    Control("um", "table 21 6 1");
    Control("um", "table 21 7 Цех");
    Control("um", "table 16 1 0");
    Bench.Connect("um");
    auto Wifi = NewWorkItem<TCheckWiFiWorkTask>();
    // With "wifi never", a 300 ms WifiWait ends the wait quickly with the WiFi failure.
    Wifi->WifiWait = 300ms;
    Run(*Wifi);
    EXPECT_EQ(Wifi->State().FailedInfo(), QStringLiteral("Не удается подключиться по WiFi 1"));

    // A static address needs no WiFi wait: the probe finds the module unreachable instead.
    Static("um", "127.0.0.13");
    Run(*Wifi);
    EXPECT_EQ(Wifi->State().FailedInfo(), QStringLiteral("Ошибка: Порт недоступен"));
}
