// "Devices.xml" as a user or another program may have left it: loaded into a catalog whose
// models all have a task, then saved again.
#include "core/appmanager.h"
#include "core/xmlutils.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/fuzz/fuzzinput.h"

namespace {

// A task that stores what its pages would: a text, a number and a flag in its own element.
class TStoringTask : public TDeviceTaskBase {
public:
    void LoadFromXML(QDomElement ANode) override {
        const QDomElement Element = XmlFindChild(ANode, QStringLiteral("Task"));
        FText = XmlReadString(Element, QStringLiteral("FileName"), FText);
        FNumber = XmlReadInt(Element, QStringLiteral("Port"), FNumber);
        FFlag = XmlReadBool(Element, QStringLiteral("UseNet"), FFlag);
    }
    void SaveToXML(QDomElement ANode) override {
        QDomElement Element = XmlFindChild(ANode, QStringLiteral("Task"));
        if (Element.isNull())
            Element = ANode.appendChild(ANode.ownerDocument().createElement(QStringLiteral("Task")))
                          .toElement();
        XmlWriteValue(Element, QStringLiteral("FileName"), FText);
        XmlWriteValue(Element, QStringLiteral("Port"), QString::number(FNumber));
        XmlWriteValue(Element, QStringLiteral("UseNet"),
                      FFlag ? QStringLiteral("1") : QStringLiteral("0"));
    }

private:
    QString FText;
    int FNumber = 0;
    bool FFlag = false;
};

TDevices &Catalog() {
    static TDevices *Devices = [] {
        qputenv("XDG_CONFIG_HOME", FuzzFolder().toLocal8Bit());
        qputenv("XDG_DATA_HOME", FuzzFolder().toLocal8Bit());
        for (int Class = 0; Class <= static_cast<int>(TDeviceTaskClass::SetRNDIS); ++Class)
            RegisterDeviceTaskClass<TStoringTask>(static_cast<TDeviceTaskClass>(Class));
        TDevices &Result = AppManager().Devices();
        for (int Index = 0; Index < Result.Count(); ++Index)
            Result.Items(Index).CreateTask(Result.Items(Index).TaskList().Items(0));
        return &Result;
    }();
    return *Devices;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    TDevices &Devices = Catalog();
    const QString File = QDir(FuzzFolder()).filePath(QStringLiteral("Devices.xml"));
    if (!WriteFuzzFile(File, FuzzBytes(Data, Size)))
        return 0;
    Devices.LoadFromFile(File);
    Devices.SaveToFile(QDir(FuzzFolder()).filePath(QStringLiteral("Saved.xml")));
    return 0;
}
