#pragma once

#include <QLineEdit>
#include <QValidator>
#include <array>

// Dotted IPv4 text: four numbers 0..255. While typing, a shorter beginning of one is accepted
// too; anything else never reaches the box.
class TIPAddressValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString &Input, int &Position) const override;
};

// A box that takes an IPv4 address in dotted form and nothing else.
class TIPAddressEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TIPAddressEdit(QWidget *Parent = nullptr);

    // The address with its numbers written plainly ("010.1.1.1" gives "10.1.1.1"); empty while
    // the text is not a whole address.
    QString Address() const;
    // Text that is not a whole address gives "0.0.0.0".
    void SetAddress(const QString &Value);
    // The four numbers; raises a ready-to-show error naming the box while the address is not
    // whole.
    std::array<int, 4> Octets() const;
};
