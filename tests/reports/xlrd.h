#pragma once

// The independent reader: Debian's python3-xlrd reads a workbook and tells what it sees.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <ostream>

// {"datemode", "sheets": [{"name", "visibility", "rows", "widths": {"0": w}, "cells":
// [[row, column, type, value, format], ...]}]}; see xlrd_dump.py.
inline QJsonObject XlrdRead(const QString &FileName) {
    QProcess Python;
    // Debian's interpreter, which has python3-xlrd, whatever else is first on the path.
    Python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KALIBRA_XLRD_DUMP), FileName});
    if (!Python.waitForFinished(60000) || Python.exitCode() != 0) {
        ADD_FAILURE() << "xlrd could not read " << FileName.toStdString() << ": "
                      << Python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(Python.readAllStandardOutput()).object();
}

inline QJsonObject XlrdSheet(const QJsonObject &Book, int Index) {
    return Book.value(QStringLiteral("sheets")).toArray().at(Index).toObject();
}

// [type, value, format] of a cell, or an empty array when xlrd has none there.
inline QJsonArray XlrdCell(const QJsonObject &Sheet, int Row, int Column) {
    for (const QJsonValue &Cell : Sheet.value(QStringLiteral("cells")).toArray()) {
        const QJsonArray Fields = Cell.toArray();
        if (Fields.at(0).toInt() == Row && Fields.at(1).toInt() == Column)
            return {Fields.at(2), Fields.at(3), Fields.at(4)};
    }
    return {};
}

inline void PrintTo(const QJsonArray &Array, std::ostream *Out) {
    *Out << QJsonDocument(Array).toJson(QJsonDocument::Compact).toStdString();
}

// The cell types of xlrd.
enum TXlrdType {
    XlrdText = 1,
    XlrdNumber = 2,
    XlrdDate = 3,
    XlrdBoolean = 4,
    XlrdError = 5,
    XlrdBlank = 6
};
