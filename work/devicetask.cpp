#include "work/devicetask.h"

#include "core/xmlutils.h"
#include "ui/information.h"
#include "ui/uicontroller.h"

#include <QDomDocument>

TDeviceTask::TDeviceTask() {
    Initialize();
}

TDeviceTask::~TDeviceTask() = default;

void TDeviceTask::Initialize() {}

void TDeviceTask::Start() {}

void TDeviceTask::BeginPages() {
    UIController().SetAppCaption(QStringLiteral("[") + FDescription + QStringLiteral("]"));
}

QDomElement TDeviceTask::TaskElement(QDomElement ANode) const {
    QDomElement Element = XmlFindChild(ANode, FName);
    if (Element.isNull())
        Element = ANode.appendChild(ANode.ownerDocument().createElement(FName)).toElement();
    return Element;
}

void TDeviceTask::LoadFromXML(QDomElement ANode) {
    const QDomElement Element = TaskElement(ANode);
    for (int Index = 0; Index < FPages.Count(); ++Index)
        FPages.Items(Index)->LoadFromXML(Element);
}

void TDeviceTask::SaveToXML(QDomElement ANode) {
    const QDomElement Element = TaskElement(ANode);
    for (int Index = 0; Index < FPages.Count(); ++Index)
        FPages.Items(Index)->SaveToXML(Element);
}

void TDeviceTask::InformationLink(const QString &Target) {
    if (Target == QStringLiteral("Next"))
        UIController().Next();
}

QString TDeviceTask::Instructions(const QString &Items) {
    const QString Link =
        QStringLiteral("<a href=\"Next\" style=\"text-decoration:none;color:#1E7CFF\">Далее</a>");
    return QStringLiteral("<html><body><font size=\"3\" face=\"Arial\"><b>Выполните "
                          "следующие действия:</b><ol>") +
           (Items.contains(QLatin1String("%1")) ? Items.arg(Link) : Items) +
           QStringLiteral("</ol></font></body></html>");
}

std::unique_ptr<TfmInformation> TDeviceTask::NewInformationPage(const QString &Caption, int Image,
                                                                const QString &Html) {
    auto Page = std::make_unique<TfmInformation>();
    Page->SetCaption(Caption);
    Page->SetImageIndex(Image);
    Page->SetHTMLText(Html);
    Page->SetOnLink([](QObject &, const QString &Target) { InformationLink(Target); });
    return Page;
}
