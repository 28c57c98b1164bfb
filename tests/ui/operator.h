#pragma once

// What the operator does to the window: mouse clicks on buttons and list rows, and a patient
// wait while the window keeps running its events.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <chrono>
#include <gtest/gtest.h>

// Processes events until Done holds; false when it still does not after Limit (a guard against
// a hang, not a timing requirement).
template <class TPredicate>
bool WaitFor(TPredicate Done, std::chrono::milliseconds Limit = std::chrono::seconds(60)) {
    QElapsedTimer Timer;
    Timer.start();
    while (!Done() && Timer.elapsed() < Limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return Done();
}

inline void Click(QAbstractButton *Button) {
    QTest::mouseClick(Button, Qt::LeftButton);
}

inline QPoint RowCenter(QTreeWidget *List, QTreeWidgetItem *Row, int Column = 1) {
    return List->visualItemRect(Row).center() +
           QPoint(List->columnViewportPosition(Column) - List->visualItemRect(Row).x(), 0);
}

inline void ClickRow(QListWidget *List, QListWidgetItem *Row) {
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(Row).center());
}

inline void ClickRow(QTreeWidget *List, QTreeWidgetItem *Row) {
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, RowCenter(List, Row));
}

// Picks the model and the task on the selection page of the window with the mouse.
inline void ClickModelAndTask(const QWidget *Window, const QString &Model, const QString &Task) {
    auto *Models = Window->findChild<QListWidget *>(QStringLiteral("lvDevices"));
    ClickRow(Models, Models->findItems(Model, Qt::MatchExactly).constFirst());
    auto *Tasks = Window->findChild<QListWidget *>(QStringLiteral("lvTasks"));
    ClickRow(Tasks, Tasks->findItems(Task, Qt::MatchExactly).constFirst());
}

// What the window system delivers for a double click: press, release, double click, release
// (QTest's double click alone is only the third).
inline void DoubleClickRow(QTreeWidget *List, QTreeWidgetItem *Row) {
    const QPoint At = RowCenter(List, Row);
    QTest::mousePress(List->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseRelease(List->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseRelease(List->viewport(), Qt::LeftButton, {}, At);
}

// Ticks or clears the check box of a row in the first column.
inline void ClickCheckBox(QTreeWidget *List, QTreeWidgetItem *Row) {
    const QRect Rect = List->visualItemRect(Row);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                      QPoint(List->columnViewportPosition(0) + 10, Rect.center().y()));
}

// Every button that shows only a picture carries its hint as its accessible name.
inline void ExpectIconButtonsNamed(const QWidget *Window) {
    const auto Buttons = Window->findChildren<QAbstractButton *>();
    for (const QAbstractButton *Button : Buttons) {
        if (!Button->text().isEmpty())
            continue;
        EXPECT_FALSE(Button->accessibleName().isEmpty()) << Button->objectName().toStdString();
        EXPECT_EQ(Button->accessibleName(), Button->toolTip().trimmed())
            << Button->objectName().toStdString();
    }
}
