#pragma once

// What the serial-number pages share: the rules for typed and scanned numbers and the opening
// of a report folder.

#include <QString>
#include <QValidator>
#include <functional>

// The serial number in a scanned code: the text split at ";" and at blanks (double quotes
// enclose an item); the third item when there are more than two, else the text unchanged.
QString ExtractSerialNumber(const QString &Text);

// True for an empty number or one made of zeros only: no device has it.
bool IsEmptySerialNumber(const QString &Text);

// Keeps the characters a barcode scanner or the operator may type for a serial number: "-",
// ";", digits, Latin letters and the codes 123 to 255. Everything else (Cyrillic letters,
// blanks, control characters) is dropped, from typed keys and pasted text alike.
class TScannerValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &Input, int &Position) const override;
};

// Opens a folder in the desktop's file manager; false when it could not. The program uses
// QDesktopServices; tests put their own in place.
using TOpenFolderHook = std::function<bool(const QString &Folder)>;
void SetOpenFolderHook(TOpenFolderHook Hook);

// Creates the folder when missing (the whole path, or only its last level when WholePath is
// false) and opens it; says so in a message box when either fails.
void OpenReportFolder(const QString &Folder, bool WholePath);

// Creates the whole path when missing; false when it cannot, after the message box
// "Невозможно создать папку".
bool MakeReportFolder(const QString &Folder, bool WholePath);
