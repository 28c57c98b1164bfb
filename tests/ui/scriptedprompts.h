#pragma once

// Answers the wizard's questions from a script and records every prompt it was shown.
#include "ui/userprompts.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

class TScriptedPrompts : public IUserPrompts {
public:
    struct TPrompt {
        QString Title;
        QString Text;
        TPromptIcon Icon;
    };

    TScriptedPrompts()
        : FPrevious(SetUserPrompts(this)) {}
    ~TScriptedPrompts() override { SetUserPrompts(FPrevious); }
    TScriptedPrompts(const TScriptedPrompts &) = delete;
    TScriptedPrompts &operator=(const TScriptedPrompts &) = delete;

    // The answer to the next question: true for Yes.
    void Answer(bool Yes) { FAnswers.push_back(Yes); }

    bool Ask(const QString &Title, const QString &Text, TPromptIcon Icon, bool) override {
        Shown.push_back({Title, Text, Icon});
        // What happens while the box is open, before the operator answers.
        if (WhileAsking)
            std::exchange(WhileAsking, nullptr)();
        if (FAnswers.empty()) {
            ADD_FAILURE() << "unexpected question: " << Text.toStdString();
            return false;
        }
        const bool Yes = FAnswers.front();
        FAnswers.pop_front();
        return Yes;
    }
    void Show(const QString &Title, const QString &Text, TPromptIcon Icon) override {
        Shown.push_back({Title, Text, Icon});
    }
    QString OpenFileName(const QString &Title, const QString &, const QString &) override {
        Shown.push_back({Title, QString(), TPromptIcon::None});
        return FileName;
    }
    QString FolderName(const QString &Title, const QString &) override {
        Shown.push_back({Title, QString(), TPromptIcon::None});
        return FileName;
    }

    bool AllAnswered() const { return FAnswers.empty(); }
    // The texts of the error boxes shown, in order.
    QStringList ErrorTexts() const {
        QStringList Texts;
        for (const TPrompt &Prompt : Shown)
            if (Prompt.Title == QStringLiteral("Произошла ошибка"))
                Texts << Prompt.Text;
        return Texts;
    }

    std::vector<TPrompt> Shown;
    // Runs once inside the next question.
    std::function<void()> WhileAsking;
    // What the file and folder dialogs return.
    QString FileName;

private:
    IUserPrompts *FPrevious;
    std::deque<bool> FAnswers;
};
