/*
 * Text pieces shared by reports, each appended to the formatter passed in, except localFormatter,
 * which returns a new one of equal width.
 */
#include "R7ReportText.h"

#include "R7DamagedEntries.h"
#include "R7ReportSelection.h"

namespace r7reporttext {

R7StringFormatter localFormatter(const R7StringFormatter &output)
{
    R7StringFormatter local;
    local.setWidth(output.width());
    return local;
}

void rangeLines(R7StringFormatter &out, const ReportSelection &selection)
{
    out.AppFormatW(QStringLiteral("OD %1").arg(selection.start.FormatISOLocalDateTimeNoSec()),
                   QStringLiteral("DO %1").arg(selection.end.FormatISOLocalDateTimeNoSec()));
    // A period without reports can leave the numbers crossed: if the fifth daily report is the
    // first one past the start but lies after the end, they are 5 and 4, and both columns show a
    // dash.
    const bool numbers = selection.hasNumbers();
    out.AppFormatW(QStringLiteral("OD RAPORTU %1").arg(numbers ? QString::number(selection.firstNumber) : QStringLiteral("-")),
                   QStringLiteral("DO RAPORTU %1").arg(numbers ? QString::number(selection.lastNumber) : QStringLiteral("-")));
}

void damageNote(R7StringFormatter &out, const R7DamagedEntries &damaged)
{
    if (damaged.count() != 0)
        out.AppFormatW(QStringLiteral("POMINIĘTE USZKODZONE ZAPISY"), QString::number(damaged.count()));
}

void currentTimeLine(R7StringFormatter &out)
{
    out.AppFormatW(QString(), datePresented::NowUTC().FormatISOLocalDateTimeNoSec());
}

} // namespace r7reporttext
