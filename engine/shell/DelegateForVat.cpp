#include "DelegateForVat.h"

DelegateForVat::DelegateForVat(QObject *parent)
    : MemoStyledDelegate(parent)
{
}

QString DelegateForVat::vatText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    const qlonglong vat = value.toLongLong();
    if (vat == -1)
        return QStringLiteral("TF");
    if (vat >= 0 && vat <= 6)
        return QString(QChar(char16_t(u'A' + vat)));
    return QString::number(vat);
}

QString DelegateForVat::displayText(const QVariant &value, const QLocale &) const
{
    return vatText(value);
}
