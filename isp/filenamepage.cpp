#include "isp/filenamepage.h"

#include "core/appmanager.h"
#include "core/xmlutils.h"
#include "ui/statusicons.h"
#include "ui/uicontroller.h"
#include "ui/uifonts.h"
#include "ui/userprompts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString OpenHint = QStringLiteral("Открыть файл");

bool FileExists(const QString &Name) {
    const QFileInfo Info(Name);
    return !Name.isEmpty() && Info.exists() && Info.isFile();
}

} // namespace

TfmFileName::TfmFileName(QWidget *AOwner)
    : TPage(AOwner)
    , lblInfo(new QLabel(QStringLiteral("Выберите файл"), this))
    , cbFileName(new QComboBox(this))
    , btnOpen(new QToolButton(this))
    , imgState(new QLabel(this))
    , lblFileDoesentExist(new QLabel(QStringLiteral("Файл отсутствует"), this))
    , FOptionsLayout(new QVBoxLayout) {
    SetCaption(QStringLiteral("Выберите файл"));
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setFont(PixelFont(QStringLiteral("Arial"), 16, true));
    cbFileName->setObjectName(QStringLiteral("cbFileName"));
    cbFileName->setEditable(true);
    cbFileName->setInsertPolicy(QComboBox::NoInsert);
    cbFileName->setMaxVisibleItems(HistorySize);
    cbFileName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnOpen->setToolTip(OpenHint);
    btnOpen->setAccessibleName(OpenHint);
    imgState->setObjectName(QStringLiteral("imgState"));
    imgState->setFixedSize(16, 16);
    lblFileDoesentExist->setObjectName(QStringLiteral("lblFileDoesentExist"));
    QPalette Red = lblFileDoesentExist->palette();
    Red.setColor(QPalette::WindowText, QColor(0xD9, 0x30, 0x25));
    lblFileDoesentExist->setPalette(Red);
    lblFileDoesentExist->setVisible(false);

    auto *FileRow = new QHBoxLayout;
    FileRow->addWidget(imgState);
    FileRow->addWidget(cbFileName, 1);
    FileRow->addWidget(btnOpen);
    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(16, 16, 16, 16);
    Layout->addWidget(lblInfo);
    Layout->addLayout(FileRow);
    Layout->addWidget(lblFileDoesentExist);
    Layout->addLayout(FOptionsLayout);
    Layout->addStretch(1);

    connect(cbFileName, &QComboBox::editTextChanged, this, [this] { UpdateState(); });
    connect(btnOpen, &QToolButton::clicked, this, [this] { OpenClick(); });
}

QString TfmFileName::FileName() const {
    return cbFileName->currentText();
}

void TfmFileName::SetFileName(const QString &Value) {
    cbFileName->setEditText(Value);
}

QStringList TfmFileName::History() const {
    QStringList Items;
    for (int Index = 0; Index < cbFileName->count(); ++Index)
        Items << cbFileName->itemText(Index);
    return Items;
}

void TfmFileName::SetHistory(const QStringList &Value) {
    // Replacing the items must not replace the text.
    const QString Text = FileName();
    cbFileName->clear();
    cbFileName->addItems(Value.mid(0, HistorySize));
    cbFileName->setEditText(Text);
}

QString TfmFileName::HistoryText() const {
    return History().join(QStringLiteral("\r\n"));
}

void TfmFileName::SetHistoryText(const QString &Value) {
    SetHistory(Value.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts));
}

void TfmFileName::AddToHistory(const QString &AFileName) {
    QStringList Items = History();
    if (Items.contains(AFileName) || !FileExists(AFileName))
        return;
    Items.prepend(AFileName);
    while (Items.size() > HistorySize)
        Items.removeLast();
    SetHistory(Items);
}

void TfmFileName::DoShow() {
    UpdateState();
    cbFileName->setFocus();
}

void TfmFileName::UpdateState() {
    const bool Exists = FileExists(FileName());
    imgState->setPixmap(StatusIcon(Exists ? TStatusIcon::Success : TStatusIcon::Failure, 16));
    lblFileDoesentExist->setVisible(!Exists);
    // The controller moves the focus to Next; the operator is still typing here.
    QLineEdit *Edit = cbFileName->lineEdit();
    const bool Typing = Edit->hasFocus();
    const int Caret = Edit->cursorPosition();
    if (Exists)
        UIController().EnablePrevNext();
    else
        UIController().EnablePrevOnly();
    if (Typing) {
        Edit->setFocus();
        Edit->setCursorPosition(Caret);
    }
}

void TfmFileName::OpenClick() {
    const QString Folder = QFileInfo(FileName()).absolutePath();
    const QString Chosen = UserPrompts().OpenFileName(OpenHint, Folder, FFilter);
    if (Chosen.isEmpty())
        return;
    SetFileName(Chosen);
    AddToHistory(Chosen);
    UpdateState();
}

void TfmFileName::Next() {
    TPage::Next();
    AddToHistory(FileName());
    AppManager().SaveDevices();
}

void TfmFileName::SaveToXML(QDomElement Node) {
    XmlWriteValue(Node, QStringLiteral("FileName"), FileName());
    XmlWriteValue(Node, QStringLiteral("History"), HistoryText());
}

void TfmFileName::LoadFromXML(QDomElement Node) {
    SetHistoryText(XmlReadString(Node, QStringLiteral("History"), HistoryText()));
    SetFileName(XmlReadString(Node, QStringLiteral("FileName"), FileName()));
}
