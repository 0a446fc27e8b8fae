/*
 * Formats four groups of sale lines as one HTML table, with a count and a sum for each, from
 * totals that are already in the object.
 */
#include "SaleSummary.h"

QString SaleSummary::html() const
{
    const QString style = QStringLiteral(
        "thead tr {background-color: #AAAAAA; font-weight:bold;}thead td {text-align: center;}table { "
        "border-collapse: collapse;}td {border: 1px solid black; padding: 2px 8px 2px 8px;}tbody td "
        "{text-align:right;}");
    QString html = QStringLiteral(
                       "<style>%1</style><table><thead><tr><td colspan='2'>Zwykłe</td><td colspan='2'>Storno</td>"
                       "<td colspan='2'>Anulowane</td><td colspan='2'>Anulowane storno</td></tr><tr><td>Liczba</td>"
                       "<td>Suma</td><td>Liczba</td><td>Suma</td><td>Liczba</td><td>Suma</td><td>Liczba</td>"
                       "<td>Suma</td></tr></thead>")
                       .arg(style);
    html += QStringLiteral("<tbody><tr>");
    // The group number ties the values to the headings: 0 ordinary, 1 storno, 2 cancelled, 3
    // cancelled storno. Reordering either side alone would mislabel the totals.
    for (int group = 0; group < 4; ++group) {
        // Sums get two decimals and a point in any locale, so 12.5 appears as 12.50.
        html += QStringLiteral("<td>%1</td><td>%2</td>")
                    .arg(m_counts.at(group))
                    .arg(QString::number(m_sums.at(group), 'f', 2));
    }
    html += QStringLiteral("</tr></tbody></table>");
    return html;
}
