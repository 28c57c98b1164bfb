#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

class TfmMain;
class QPushButton;

struct TGalleryOptions {
    QString Folder; // where the pictures and index.md go
    // How long a page may take to allow Next (a search finding its device, work ending).
    std::chrono::milliseconds NextLimit{4000};
    // How long every page is left to run before its picture, so that polled texts show.
    std::chrono::milliseconds Settle{600};
};

// Pictures the selection page and every page of every registered task: for each kind of task,
// the first model that offers it. A task is walked as far as the bench lets Next go; a page
// Next cannot reach is shown from the steps, as a click on the steps list would.
class TGallery {
public:
    TGallery(TfmMain &AWindow, TGalleryOptions AOptions);

    // Writes the pictures and index.md; returns how many pages could not be pictured.
    int Make();

private:
    bool Picture(const QString &FileName);
    void PictureTask(int Model, int Row);
    void Choose(int Model, int Row);
    void Settle();
    void Pump(std::chrono::milliseconds Time);
    QPushButton *NextButton() const;

    TfmMain &FWindow;
    TGalleryOptions FOptions;
    QStringList FIndex; // lines of index.md
    int FFailures = 0;
};
