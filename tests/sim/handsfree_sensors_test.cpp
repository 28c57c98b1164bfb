// The sensors page in the real window against a hands-free bench: nobody toggles anything, yet
// every sensor of every printer the checks are run on is found working.
#include "checks/devicetest.h"
#include "checks/sensorspage.h"
#include "driver/deviceprotocol.h"
#include "driver/fiscaldriver.h"
#include "platform/portnames.h"
#include "sim/bench.h"
#include "sim/fiscal/fiscalprofiles.h"
#include "tests/checks/checkwindow.h"
#include "tests/support/printers.h"
#include "ui/information.h"

#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The models of the printer checks, by their catalog row (the bench's profiles keep that order).
const std::vector<int> CheckedRows = {0, 1, 2, 3, 4, 5, 6, 7, 8, 14};

// One bench serves the whole suite. SetUpTestSuite adds a device and an rs232 port for each
// checked row, both named by the profile kind, with no pacing and hands that act after 50 ms. The
// environment variable points at the same folder the bench uses.
class HandsFreeSensors : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        qputenv("KALIBRA_BENCH_DIR", Folder().path().toUtf8());
        std::string Setup;
        for (const int Row : CheckedRows) {
            const std::string &Kind = Profile(Row).Kind;
            Setup += "device " + Kind + " " + Kind + "\nport " + Kind + " rs232 " + Kind + "\n";
        }
        sim::BenchOptions Options;
        Options.Folder = Folder().path();
        Options.Pacing = false;
        Options.HandsFree = std::chrono::milliseconds(50);
        Bench() = std::make_unique<sim::Bench>(sim::BenchSetup::Parse(Setup), Options);
        Bench()->Start();
    }
    static void TearDownTestSuite() { Bench().reset(); }

    static const sim::fiscal::FiscalProfile &Profile(int Row) {
        return sim::fiscal::FiscalProfiles().at(static_cast<size_t>(Row));
    }
    // Folder and Bench are function-local statics: each is created on first use, and the bench is
    // destroyed in TearDownTestSuite, before the folder goes at exit.
    static QTemporaryDir &Folder() {
        static QTemporaryDir Instance;
        return Instance;
    }
    static std::unique_ptr<sim::Bench> &Bench() {
        static std::unique_ptr<sim::Bench> Instance;
        return Instance;
    }

    // Reads the number after " flags " in the device's state text. At + 7 skips those seven
    // characters, stoul stops at the first non-digit, and a state without the word reads as 0.
    static unsigned Flags(const std::string &Kind) {
        const std::string State = Bench()->Execute(Kind + " state");
        const size_t At = State.find(" flags ");
        return At == std::string::npos ? 0u
                                       : static_cast<unsigned>(std::stoul(State.substr(At + 7)));
    }
    // The driver where the search leaves it, with the model's passwords.
    static void Connect(const sim::fiscal::FiscalProfile &P) {
        // Every field is set again for each model. The port number comes from the bench's port
        // path and the baud rate becomes the driver's code. The system password goes to both the
        // driver and the device test, along with the operator and tax passwords.
        FiscalDriver()->Disconnect();
        FiscalDriver()->ConnectionType = 0;
        FiscalDriver()->ComNumber = platform::SerialPortNumber(Bench()->PortPath(P.Kind));
        FiscalDriver()->BaudRate = TFerrunBaudrate::BaudrateToCode(P.BaudRate);
        FiscalDriver()->Timeout = 1000;
        FiscalDriver()->Password = static_cast<int>(P.SysPassword);
        DeviceTest().FSysPassword = static_cast<int>(P.SysPassword);
        DeviceTest().FUserPassword = static_cast<int>(P.OperatorPassword);
        DeviceTest().FTaxPassword = static_cast<int>(P.TaxPassword);
    }
};

} // namespace

TEST_P(HandsFreeSensors, EverySensorWorksWithoutAnyoneAtTheBench) {
    const sim::fiscal::FiscalProfile &P = Profile(GetParam());
    Connect(P);
    TCheckWindow Window([] {
        TCheckWindow::TPageList Pages;
        auto Sensors = std::make_unique<TfmSensors>();
        // The page polls every 50 ms, matching the hands' moment, so each sensor turns while the
        // page is watching.
        Sensors->SetPollInterval(std::chrono::milliseconds(50));
        Pages.push_back(std::move(Sensors));
        Pages.push_back(std::make_unique<TfmInformation>());
        return Pages;
    });
    Window.Prompts.Answer(true); // "Ящик открылся?"
    // Choose takes the catalog row, the same index as the test parameter.
    Window.Choose(GetParam());
    ASSERT_NE(Window.Page<TfmSensors>(), nullptr) << P.Kind;
    auto *Action = Window.Child<QLabel>("pnlAction");
    auto *List = Window.Child<QListWidget>("ListView");
    // Waits until the page reports every sensor in order. After that, each list row must carry the
    // working image.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Action->text() == QStringLiteral("  Все датчики в порядке. Нажмите \"Далее\"");
        },
        60000))
        << P.Kind << ": " << Action->text().toStdString();
    EXPECT_GT(List->count(), 0) << P.Kind;
    for (int Row = 0; Row < List->count(); ++Row)
        EXPECT_EQ(List->item(Row)->data(TfmSensors::ImageRole).toInt(), TfmSensors::siWorking)
            << P.Kind << ": " << List->item(Row)->text().toStdString();
    // The hands put the paper back once the page has stopped watching.
    Window.Click("btnNext");
    // Next leaves the page and its polling stops, after which the optical receipt flag must come
    // back set.
    EXPECT_TRUE(WaitUntil([&] { return Flags(P.Kind) & devproto::flag::ReceiptOptical; }))
        << P.Kind;
}

INSTANTIATE_TEST_SUITE_P(
    CheckedModels, HandsFreeSensors, ::testing::ValuesIn(CheckedRows),
    [](const ::testing::TestParamInfo<int> &Info) {
        // The kinds begin with "fiscal-", seven characters, so substr(7) names each test after the
        // rest: fiscal-um becomes um.
        std::string Name =
            sim::fiscal::FiscalProfiles().at(static_cast<size_t>(Info.param)).Kind.substr(7);
        return Name;
    });
