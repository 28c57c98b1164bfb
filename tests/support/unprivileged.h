#pragma once

// Runs part of a test as a user without the superuser's rights: CI runs as root, and root opens
// any device node whatever its permissions.
#include <QByteArray>
#include <QString>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

struct TUnprivilegedRun {
    bool Ran = false;
    QString Result;  // what the action returned
    QString Skipped; // why it could not run
};

// As a non-root user the action runs in this process. As root it runs in a child process that
// has dropped to the user "nobody" (uid and gid 65534) for good; the child only runs the
// action and hands its result back through a pipe.
inline TUnprivilegedRun RunUnprivileged(const std::function<QString()> &Action) {
    TUnprivilegedRun Run;
    if (geteuid() != 0) {
        Run.Result = Action();
        Run.Ran = true;
        return Run;
    }
    int Pipe[2];
    if (pipe(Pipe) != 0) {
        Run.Skipped = QStringLiteral("no pipe");
        return Run;
    }
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        constexpr unsigned Nobody = 65534;
        QByteArray Reply;
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0 ||
            setuid(0) == 0)
            Reply = "\x01"
                    "cannot drop to uid 65534 here";
        else
            Reply = "\x02" + Action().toUtf8();
        for (qsizetype Done = 0; Done < Reply.size();) {
            const ssize_t Wrote =
                write(Pipe[1], Reply.constData() + Done, static_cast<size_t>(Reply.size() - Done));
            if (Wrote <= 0)
                break;
            Done += Wrote;
        }
        _exit(0);
    }
    close(Pipe[1]);
    if (Child < 0) {
        close(Pipe[0]);
        Run.Skipped = QStringLiteral("no child process");
        return Run;
    }
    QByteArray Reply;
    char Buffer[4096];
    for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (Got < 0)
            break;
        Reply.append(Buffer, Got);
    }
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (Reply.startsWith('\x02')) {
        Run.Ran = true;
        Run.Result = QString::fromUtf8(Reply.mid(1));
    } else {
        Run.Skipped = Reply.isEmpty() ? QStringLiteral("the child process ended without a word")
                                      : QString::fromUtf8(Reply.mid(1));
    }
    return Run;
}

// Hands the node to the named group (root only); false when the group does not exist.
inline bool GiveToGroup(const QString &Path, const char *Group) {
    const struct group *Entry = getgrnam(Group);
    return Entry && chown(Path.toLocal8Bit().constData(), 0, Entry->gr_gid) == 0;
}
