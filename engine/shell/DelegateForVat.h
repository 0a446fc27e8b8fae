#pragma once

#include "MemoStyledDelegate.h"
#include "r7kengine_export.h"


// Shows a VAT rate index as its letter ('A' + n), -1 as "TF". Device data may
// carry any number: one outside -1..6 is shown as the number itself.
class R7KENGINE_EXPORT DelegateForVat : public MemoStyledDelegate
{
    Q_OBJECT
public:
    explicit DelegateForVat(QObject *parent = nullptr);
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    static QString vatText(const QVariant &value);
};
