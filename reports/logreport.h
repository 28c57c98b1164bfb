#pragma once

#include "core/log.h"
#include "platform/appendfile.h"
#include "reports/mutex.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>

// One device's row of the daily workbook.
struct TSerialRecord {
    QDateTime Date;
    QString Model;
    QString Serial;
    QString FNSerial;
    QString UIN;
};

// The factory's records of the day in the report folder: the text report "Report_yyyy.mm.dd.txt"
// with one stamped line per event, and the workbook "yyyy.mm.dd_<operator>.xls" with one row
// per device. Every write holds the lock "KalibraLogReport", so that running copies of the
// program never interleave or lose each other's records; a write that cannot get the lock in
// time raises instead of dropping the record.
class TLogReport {
public:
    using TClock = std::function<QDateTime()>;

    TLogReport();
    ~TLogReport();
    TLogReport(const TLogReport &) = delete;
    TLogReport &operator=(const TLogReport &) = delete;

    // Appends "[dd.mm.yyyy hh:mm:ss] Data" and CR LF to today's text report; raises with a
    // ready-to-show message when the folder, the file or the lock cannot be had. A line is
    // written whole or not at all.
    void AddLine(const QString &Data);
    // Appends the record as a row of today's workbook, creating the workbook with its header
    // when it is missing. The new workbook replaces the old one whole, so a crash or a full disk
    // leaves the old one. A file that is not a readable workbook is left as it is, and raises.
    void AddLineXLS(const TSerialRecord &ARec);
    // Today's workbook path: the operator's name made safe for a file name.
    QString GetFileNameXLS() const;
    // Puts a copy of today's workbook into Folder, replacing an older copy whole; returns the
    // copy's path. Raises with the reason when it cannot.
    QString CopyFileXLS(const QString &Folder);

    bool Enabled() const;
    void SetEnabled(bool Value);
    // The open text report, or the bare name of today's before the first line.
    QString FileName() const;
    void SetFileName(const QString &Value);
    QString FilePath() const;
    void SetFilePath(const QString &Value);

    // How long a write waits for another copy of the program to finish its own.
    std::chrono::milliseconds LockTimeout() const;
    void SetLockTimeout(std::chrono::milliseconds Value);
    // Replaces the local clock, so that tests can cross midnight.
    void SetClock(TClock Clock);

private:
    QString FileNameXLS(const QDateTime &Now) const;
    // Runs Step holding the lock shared with other copies; What begins the message when the
    // lock cannot be had. Errors are logged on their way to the caller.
    template <class TStep>
    void Locked(const QString &What, TStep Step);
    // Creates the report folder (one level) when missing.
    void MakeFolder() const;
    void OpenFile(const QString &Path);
    void CloseFile();

    // Guards the fields against threads of this process; FLock guards the files between copies.
    mutable std::recursive_mutex FGuard;
    platform::AppendFile FHandle;
    QString FFileName;
    QString FFilePath;
    bool FEnabled = true;
    TMutex FLock;
    std::chrono::milliseconds FLockTimeout{5000};
    TClock FClock;
    TLogger FLogger;
};

// The process-wide report, created on the first call.
TLogReport &LogReport();

// Text safe as a part of a file name on every system: path separators, characters that some
// file systems refuse and control characters become "_", trailing dots and blanks go, and the
// result is cut to a length every file system takes. Letters of any alphabet stay.
QString SafeFileNamePart(const QString &Text);
