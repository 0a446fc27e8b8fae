/*
 * Delegates VAT texts to SaleLineTexts, so both share one rule; the static form works without a
 * delegate.
 */
#include "DelegateForVat.h"

#include "SaleLineTexts.h"

DelegateForVat::DelegateForVat(QObject *parent)
    : MemoStyledDelegate(parent)
{
}

QString DelegateForVat::vatText(const QVariant &value)
{
    return SaleLineTexts::vatText(value);
}

QString DelegateForVat::displayText(const QVariant &value, const QLocale &) const
{
    return vatText(value);
}
