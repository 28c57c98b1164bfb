// "Params.xml" as a user or another program may have left it: loaded, then saved again.
#include "core/appparams.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/fuzz/fuzzinput.h"

namespace {

QString ParamsFile() {
    static const QString File = [] {
        qputenv("XDG_CONFIG_HOME", FuzzFolder().toLocal8Bit());
        const QString Folder = QDir(FuzzFolder()).filePath(QStringLiteral("ZARNIK/Kalibra"));
        QDir().mkpath(Folder);
        return QDir(Folder).filePath(QStringLiteral("Params.xml"));
    }();
    return File;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    if (!WriteFuzzFile(ParamsFile(), FuzzBytes(Data, Size)))
        return 0;
    AppParams().Load();
    AppParams().Save();
    return 0;
}
