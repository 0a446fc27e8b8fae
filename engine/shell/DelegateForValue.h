#pragma once

#include "MemoStyledDelegate.h"
#include "r7kengine_export.h"


// Shows an amount stored in hundredths as " 123.45 ": two decimals and a
// point whatever the locale, a blank on each side.
class R7KENGINE_EXPORT DelegateForValue : public MemoStyledDelegate
{
    Q_OBJECT
public:
    explicit DelegateForValue(QObject *parent = nullptr);
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    static QString valueText(const QVariant &value);
};
