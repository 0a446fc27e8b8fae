/*
 * Formats hundredths as decimal text: 12345 gives " 123.45 " and -5 gives " -0.05 ", while null
 * gives nothing.
 */
#include "DelegateForValue.h"

DelegateForValue::DelegateForValue(QObject *parent)
    : MemoStyledDelegate(parent)
{
}

QString DelegateForValue::valueText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    return QStringLiteral(" %1 ").arg(double(value.toLongLong()) / 100.0, 0, 'f', 2);
}

QString DelegateForValue::displayText(const QVariant &value, const QLocale &) const
{
    return valueText(value);
}
