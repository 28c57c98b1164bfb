#include "modules/ipaddressedit.h"

#include "core/errors.h"

#include <QStringList>

namespace {

// The numbers of a whole address, or an empty list.
QList<int> WholeAddress(const QString &Text) {
    const QStringList Parts = Text.split(QLatin1Char('.'));
    if (Parts.size() != 4)
        return {};
    QList<int> Octets;
    for (const QString &Part : Parts) {
        bool Ok = false;
        const int Value = Part.toInt(&Ok);
        if (Part.isEmpty() || Part.size() > 3 || !Ok || Value < 0 || Value > 255)
            return {};
        Octets << Value;
    }
    return Octets;
}

QString Dotted(const QList<int> &Octets) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Octets[0])
        .arg(Octets[1])
        .arg(Octets[2])
        .arg(Octets[3]);
}

} // namespace

QValidator::State TIPAddressValidator::validate(QString &Input, int &) const {
    const QStringList Parts = Input.split(QLatin1Char('.'));
    if (Parts.size() > 4)
        return Invalid;
    for (const QString &Part : Parts) {
        if (Part.size() > 3)
            return Invalid;
        for (const QChar C : Part)
            if (!C.isDigit() || C.unicode() > 127)
                return Invalid;
        if (!Part.isEmpty() && Part.toInt() > 255)
            return Invalid;
    }
    return WholeAddress(Input).isEmpty() ? Intermediate : Acceptable;
}

TIPAddressEdit::TIPAddressEdit(QWidget *Parent)
    : QLineEdit(Parent) {
    setValidator(new TIPAddressValidator(this));
    setText(QStringLiteral("0.0.0.0"));
}

QString TIPAddressEdit::Address() const {
    const QList<int> Octets = WholeAddress(text());
    return Octets.isEmpty() ? QString() : Dotted(Octets);
}

void TIPAddressEdit::SetAddress(const QString &Value) {
    const QList<int> Octets = WholeAddress(Value);
    setText(Octets.isEmpty() ? QStringLiteral("0.0.0.0") : Dotted(Octets));
}

std::array<int, 4> TIPAddressEdit::Octets() const {
    const QList<int> Octets = WholeAddress(text());
    if (Octets.isEmpty())
        throw Exception(
            QStringLiteral("Неполный адрес в поле \"%1\": %2").arg(accessibleName(), text()));
    return {Octets[0], Octets[1], Octets[2], Octets[3]};
}
