// Writes the starting corpus of every fuzz target from the files and frames the tests use: HEX
// images as the flash tests write them, the bootloader's conversation, the simulated devices'
// real answers and frames, stored-input files as the program writes them, and workbooks from
// the workbook writer. Usage: kalibra-fuzz-seeds <folder>
#include "driver/deviceprotocol.h"
#include "isp/ispcoding.h"
#include "reports/xls/workbook.h"
#include "serial/linkframe.h"
#include "sim/fiscal/fiscalprinter.h"
#include "sim/fiscal/fiscalprofiles.h"
#include "sim/lpc/heximage.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTime>
#include <iostream>
#include <map>
#include <vector>

using namespace devproto;

namespace {

QString Root;

void Seed(const char *Target, const std::string &Name, std::string_view Bytes) {
    const QString Folder = QDir(Root).filePath(QLatin1String(Target));
    QDir().mkpath(Folder);
    QFile File(QDir(Folder).filePath(QString::fromStdString(Name)));
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        File.write(Bytes.data(), static_cast<qint64>(Bytes.size())) !=
            static_cast<qint64>(Bytes.size()))
        throw std::runtime_error("cannot write " + File.fileName().toStdString());
}

std::string ReadAll(const QString &Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + Path.toStdString());
    return File.readAll().toStdString();
}

void HexSeeds() {
    const QString Image = QDir(Root).filePath(QStringLiteral("image.hex"));
    sim::lpc::WriteHexImage(Image.toStdString(), sim::lpc::RandomUserImage(3000, 7));
    Seed("hexfile", "image.hex", ReadAll(Image));
    QFile::remove(Image);
    // The record kinds of the reader's tests: linear and segment bases, end, lower case.
    Seed("hexfile", "records.hex",
         ":020000040000FA\r\n:10000000101112131415161718191A1B1C1D1E1F78\r\n"
         ":020000021000EC\r\n:0100100077\r\n:00000001FF\r\n:0100000055aa\n"
         " :0100010066\n:0000100000\r\n");
}

// The conversation a bootloader holds with the protocol's Hello, a command with one answer
// line, a data block sent and a data block read.
void IspSeeds() {
    const std::string Block(512, '\x5A');
    std::string Talk = "Synchronized\r\nSynchronized\r\nOK\r\n\x1B";
    Talk += "J\r\n0\r\n655966023\r\n";
    for (std::size_t At = 0; At < Block.size(); At += isp::UULineBytes)
        Talk += isp::UUEncode(Block.substr(At, isp::UULineBytes)) + "\r\n";
    Talk += std::to_string(isp::BlockChecksum(Block)) + "\r\nOK\r\n";
    std::string Read;
    for (std::size_t At = 0; At < 512; At += isp::UULineBytes)
        Read += isp::UUEncode(std::string(std::min<std::size_t>(45, 512 - At), '\x11')) + "\r\n";
    Seed("isp", "conversation", Talk + Read + std::to_string(17 * 512) + "\r\n");
    Seed("isp", "errors", "Synchronized\r\n?\r\nJ\r\n19\r\nJ\r\n1\r\nRESEND\r\n");
}

// Every request the driver makes, as the simulated devices answer it.
std::vector<std::string> Requests() {
    const std::uint32_t Pwd = 30;
    return {EncodePasswordOnly(cmd::ShortStatus, Pwd),
            EncodePasswordOnly(cmd::FullStatus, Pwd),
            EncodeNoPassword(cmd::DeviceType),
            EncodeGetExchange(Pwd, 0),
            EncodeTableStructure(Pwd, 1),
            EncodeFieldStructure(Pwd, 21, 7),
            EncodeReadTable(Pwd, 21, 1, 7),
            EncodeReadTable(Pwd, 16, 1, 3),
            EncodeFontMetrics(Pwd, 1),
            EncodePasswordOnly(cmd::ReadLongSerial, Pwd),
            EncodeCloseCheck(Pwd, 100, QStringLiteral("Итог")),
            EncodePasswordOnly(cmd::EklzSerial, Pwd),
            EncodePasswordOnly(cmd::EklzVersion, Pwd),
            EncodePasswordOnly(cmd::FnStatus, Pwd),
            EncodePasswordOnly(cmd::FnSerial, Pwd),
            EncodeExtendedRequest(1),
            EncodeRelayFetch(1, 3),
            EncodeRelayRead(10, 100),
            EncodePrintString(Pwd, 2, QStringLiteral("Проверка"))};
}

void DeviceSeeds() {
    int Number = 0;
    for (const char *Kind : {"fiscal-ostrel01", "fiscal-fnkkt", "fiscal-tm40k"}) {
        sim::fiscal::FiscalPrinter Printer(*sim::fiscal::FindFiscalProfile(Kind));
        std::string Line;
        for (const std::string &Request : Requests()) {
            const std::string Answer = Printer.Execute(Request);
            if (Answer.empty())
                continue;
            const std::string Name = std::to_string(++Number);
            Seed("deviceanswers", Name, Answer);
            Line += linkframe::ACK + linkframe::EncodeFrame(Answer);
        }
        // The link as the host meets it: idle, then an answer; a held answer; a refusal.
        Seed("linkframe", std::string(Kind) + "-answers", linkframe::NAK + Line);
        Seed("linkframe", std::string(Kind) + "-held", linkframe::ACK + Line);
    }
    Seed("linkframe", "refused", std::string("\x15\x15\xFF\x06\x02\x02\x10\x00\x12", 9));
}

void StoreSeeds() {
    Seed("devicesxml", "Devices.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n  <Device ModelID=\"24\" "
         "Name=\"ПТК Ostrel-01\">\n    <Tasks>\n      <Task>\n        <FileName>fr.hex</FileName>\n"
         "        <Port>301</Port>\n        <UseNet>1</UseNet>\n      </Task>\n      "
         "<WriteFRFlash>\n        <FileName>fr.hex</FileName>\n      </WriteFRFlash>\n    "
         "</Tasks>\n  </Device>\n  <Device ModelID=\"53\" Name=\"ЛМО-Зарник-Вектор-ФР\"/>\n"
         "  <Device ModelID=\"x\"/>\n  <Device/>\n</Devices>\n");
    Seed("paramsxml", "Params.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Params>\n  <LastDeviceID>52</LastDeviceID>\n"
         "  <LastDeviceTask>1</LastDeviceTask>\n  <UserName>Иванов</UserName>\n</Params>\n");
    Seed("paramsxml", "odd.xml", "<Params><LastDeviceTask>x</LastDeviceTask><Extra/></Params>");
}

// A daily report as the serial-number pages keep it: a header row, texts, numbers and dates.
void WorkbookSeeds() {
    for (const bool Date1904 : {false, true}) {
        xls::Workbook Book;
        Book.Date1904 = Date1904;
        xls::Sheet &Sheet = Book.Sheets.emplace_back();
        Sheet.Name = u"Лист1";
        Sheet.ColumnWidths = {{0, 3000}, {1, 6000}};
        Sheet.Set(0, 0, xls::Cell::MakeText(u"Заводской номер"));
        Sheet.Set(0, 1, xls::Cell::MakeText(u"Дата"));
        Sheet.Set(1, 0, xls::Cell::MakeText(u"0012345678", u"@"));
        Sheet.Set(1, 1,
                  xls::Cell::MakeNumber(xls::DateSerial(2017, 12, 8, Date1904), u"dd.mm.yyyy"));
        Sheet.Set(2, 2, xls::Cell::MakeNumber(3.25));
        xls::Sheet &Hidden = Book.Sheets.emplace_back();
        Hidden.Name = u"Скрытый";
        Hidden.Visibility = 1;
        Seed("workbook", Date1904 ? "report1904.xls" : "report.xls", xls::WriteWorkbook(Book));
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: kalibra-fuzz-seeds <folder>\n";
        return 2;
    }
    Root = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(Root);
    try {
        HexSeeds();
        IspSeeds();
        DeviceSeeds();
        StoreSeeds();
        WorkbookSeeds();
    } catch (const std::exception &e) {
        std::cerr << "kalibra-fuzz-seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
