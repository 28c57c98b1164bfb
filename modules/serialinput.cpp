#include "modules/serialinput.h"

#include "ui/userprompts.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {

TOpenFolderHook &OpenFolderHook() {
    static TOpenFolderHook Hook = [](const QString &Folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
    };
    return Hook;
}

bool IsBlank(QChar C) {
    return C.unicode() >= 1 && C.unicode() <= ' ';
}

bool IsScannerCharacter(QChar C) {
    const char16_t Code = C.unicode();
    return Code == u'-' || Code == u';' || (Code >= u'0' && Code <= u'9') ||
           (Code >= u'A' && Code <= u'Z') || (Code >= u'a' && Code <= u'z') ||
           (Code >= 123 && Code <= 255);
}

// Splits as a delimited list does: items end at ";" or at blanks, an item that starts with a
// double quote runs to the closing one ("" inside stands for one quote), a ";" at the very end
// adds an empty item.
QStringList DelimitedItems(const QString &Text) {
    constexpr QChar Delimiter(u';');
    constexpr QChar Quote(u'"');
    QStringList Items;
    qsizetype At = 0;
    const auto SkipBlanks = [&] {
        while (At < Text.size() && IsBlank(Text[At]))
            ++At;
    };
    SkipBlanks();
    while (At < Text.size()) {
        QString Item;
        if (Text[At] == Quote) {
            for (++At; At < Text.size(); ++At) {
                if (Text[At] != Quote) {
                    Item += Text[At];
                } else if (At + 1 < Text.size() && Text[At + 1] == Quote) {
                    Item += Quote;
                    ++At;
                } else {
                    ++At;
                    break;
                }
            }
        } else {
            while (At < Text.size() && !IsBlank(Text[At]) && Text[At] != Delimiter)
                Item += Text[At++];
        }
        Items << Item;
        SkipBlanks();
        if (At < Text.size() && Text[At] == Delimiter) {
            if (At + 1 == Text.size())
                Items << QString();
            ++At;
            SkipBlanks();
        }
    }
    return Items;
}

} // namespace

QString ExtractSerialNumber(const QString &Text) {
    const QStringList Items = DelimitedItems(Text);
    return Items.size() > 2 ? Items[2] : Text;
}

bool IsEmptySerialNumber(const QString &Text) {
    return std::all_of(Text.begin(), Text.end(), [](QChar C) { return C == u'0'; });
}

QValidator::State TScannerValidator::validate(QString &Input, int &Position) const {
    QString Kept;
    int KeptPosition = 0;
    for (int I = 0; I < Input.size(); ++I) {
        if (!IsScannerCharacter(Input[I]))
            continue;
        Kept += Input[I];
        if (I < Position)
            ++KeptPosition;
    }
    Input = Kept;
    Position = KeptPosition;
    return Acceptable;
}

void SetOpenFolderHook(TOpenFolderHook Hook) {
    OpenFolderHook() = std::move(Hook);
}

bool MakeReportFolder(const QString &Folder, bool WholePath) {
    if (QDir(Folder).exists())
        return true;
    if (WholePath ? QDir().mkpath(Folder) : QDir().mkdir(Folder))
        return true;
    UserPrompts().Show(QStringLiteral("Ошибка"),
                       QStringLiteral("Невозможно создать папку: \"%1\" ").arg(Folder),
                       TPromptIcon::Error);
    return false;
}

void OpenReportFolder(const QString &Folder, bool WholePath) {
    if (!MakeReportFolder(Folder, WholePath))
        return;
    if (!OpenFolderHook()(Folder))
        UserPrompts().Show(QStringLiteral("Ошибка"),
                           QStringLiteral("Не удалось открыть папку: \"%1\"").arg(Folder),
                           TPromptIcon::Error);
}
