#pragma once

// What the print test leaves on the paper roll of a simulated printer, and a comparison of a
// roll with it.
#include "driver/modeltable.h"
#include "sim/fiscal/fiscalprofiles.h"
#include "sim/fiscal/paperroll.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

constexpr char RandomLine = '?';

struct TPrinted {
    unsigned Font = 1;
    std::string Text; // RandomLine then the length: a line of random letters A..T
};

// What the whole print test prints on a printer whose auto cut is off, from its first shift on.
inline std::vector<TPrinted> ExpectedPrintTestRoll(const sim::fiscal::FiscalProfile &P,
                                                   int FirstSession) {
    const auto *Model = devproto::FindBuiltInModel(P.Model);
    const bool Cutter = (Model->Capabilities >> devproto::cap::Cutter) & 1u;
    const auto Cut1 = [&](const QString &Text) {
        return Text.left(static_cast<int>(Model->Font1Width)).toStdString();
    };
    const auto Cut2 = [&](const QString &Text) {
        return Text.left(static_cast<int>(Model->Font2Width)).toStdString();
    };
    std::vector<TPrinted> Roll;
    const auto FeedAndCut = [&] {
        Roll.push_back({1, "[feed 8]"});
        if (Cutter)
            Roll.push_back({1, "[cut partial]"});
    };
    FeedAndCut();
    const unsigned Length = P.PrintWidth / (P.PrintWidth / Model->Font1Width);
    for (int Line = 0; Line < 15; ++Line)
        Roll.push_back({1, RandomLine + std::to_string(Length)});
    for (int Shift = 0; !Model->FiscalDrive && Shift < 10; ++Shift) {
        const std::string Number = std::to_string(FirstSession + Shift + 1);
        for (const std::string &Line :
             {"ОТКРЫТИЕ СМЕНЫ " + Number, std::string("Булка"), std::string("1 X 100.00"),
              Cut1(QString(36, u'=')), std::string("Оплата наличными"), std::string("ИТОГ 100"),
              std::string("СДАЧА 100")})
            Roll.push_back({1, Line});
        FeedAndCut();
        Roll.push_back({1, "СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"});
        Roll.push_back({1, "СМЕНА " + Number});
    }
    Roll.push_back({1, Cut1(QStringLiteral("ПТК ") + QString::fromStdString(P.Description))});
    Roll.push_back({1, "ТЕСТОВЫЙ ПРОГОН"});
    Roll.push_back({1, "ЗАВЕРШЕН"});
    if (Cutter) {
        for (const bool Partial : {false, true})
            for (int Test = 1; Test <= 3; ++Test) {
                const QString Label = Partial ? QStringLiteral("Неполн.отрезка,тест № ")
                                              : QStringLiteral("Полн.отрезка,тест № ");
                Roll.push_back({2, Cut2(Label + QString::number(Test))});
                Roll.push_back({1, "[feed 30]"});
                Roll.push_back({1, Partial ? "[cut partial]" : "[cut full]"});
            }
        Roll.push_back({2, Cut2(QStringLiteral("ТЕХ. ПРОГОН ЗАВЕРШЕН"))});
        Roll.push_back({1, "[feed 10]"});
        Roll.push_back({1, "[cut partial]"});
    }
    return Roll;
}

inline void ExpectRoll(const std::vector<sim::fiscal::RollEntry> &Actual,
                       const std::vector<TPrinted> &Wanted) {
    std::string Printed;
    for (const auto &Entry : Actual)
        Printed += Entry.Show() + "\n";
    ASSERT_EQ(Actual.size(), Wanted.size()) << Printed;
    for (size_t Index = 0; Index < Wanted.size(); ++Index) {
        const std::string Shown = Actual[Index].Show();
        const TPrinted &Want = Wanted[Index];
        if (Want.Text[0] == RandomLine) {
            const QRegularExpression Letters(
                QStringLiteral("^[A-T]{%1}$").arg(QString::fromStdString(Want.Text.substr(1))));
            EXPECT_TRUE(Letters.match(QString::fromStdString(Shown)).hasMatch())
                << "line " << Index << ": " << Shown;
        } else {
            EXPECT_EQ(Shown, Want.Text) << "line " << Index;
        }
        if (Actual[Index].What == sim::fiscal::RollEntry::Kind::Text) {
            EXPECT_EQ(Actual[Index].Font, Want.Font) << "line " << Index << ": " << Shown;
        }
    }
}
