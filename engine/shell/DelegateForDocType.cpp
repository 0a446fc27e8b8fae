/*
 * Turns document-type codes into names for display; a null value stays blank instead of becoming
 * code 0.
 */
#include "DelegateForDocType.h"

DelegateForDocType::DelegateForDocType(QObject *parent, bool layout2)
    : MemoStyledDelegate(parent)
    , m_layout2(layout2)
{
}

QString DelegateForDocType::displayText(const QVariant &value, const QLocale &) const
{
    if (value.isNull())
        return QString();
    return m_names.displayName(value.toInt(), m_layout2);
}
