/*
 * Registers the font resource tree on request and maps two italic family names to the families the
 * packaged fonts carry.
 */
#include "r7shdata.h"

#include <QFont>
#include <QStringList>
#include <QtGlobal>

void r7shdata_init()
{
    Q_INIT_RESOURCE(r7shdata_fonts);
}

void r7shdata_installSubstitutes()
{
    const struct
    {
        const char *asked;
        const char *family;
    } substitutes[] = {
        {"Monoid Italic", "Monoid"},
        {"Monoid Tight Italic", "Monoid Tight"},
    };
    for (const auto &s : substitutes) {
        const QString asked = QLatin1String(s.asked);
        const QString family = QLatin1String(s.family);
        // Qt keeps substitute names in lower case, so "Monoid" is found as "monoid" only when case
        // is ignored.
        if (!QFont::substitutes(asked).contains(family, Qt::CaseInsensitive))
            QFont::insertSubstitution(asked, family);
    }
}
