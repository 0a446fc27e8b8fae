#pragma once

#include "MemoStyledDelegate.h"
#include "NameTables.h"
#include "r7kengine_export.h"


// Shows a document-type code by its name (layout 2 names some apart).
class R7KENGINE_EXPORT DelegateForDocType : public MemoStyledDelegate
{
    Q_OBJECT
public:
    DelegateForDocType(QObject *parent, bool layout2);
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    bool layout2() const { return m_layout2; }

private:
    NameTables m_names;
    bool m_layout2;
};
