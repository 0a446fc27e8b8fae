#pragma once

#include "r7kengine_export.h"

#include <QLocale>
#include <QString>
#include <QVariant>
#include <QVector>

class NameTables;

// The lines of the document list's CSV export ("Zestawienie dokumentów"):
// cells separated by ";", lines ended by a line feed. Texts that come from a
// device (tax, system and transaction numbers, cashier, payment forms) go
// into formula-text cells, which a spreadsheet shows as the text itself with
// leading zeros kept and never evaluates as anything else.
namespace DocumentCsv {

// The header line with its line feed.
R7KENGINE_EXPORT QString header();

// ="value" as a quoted CSV cell: "=""…""" with each quote of the value as four.
R7KENGINE_EXPORT QString formulaText(const QString &value);

// The total in grosze as złoty with 2 decimals in the locale's decimal
// separator, without group separators.
R7KENGINE_EXPORT QString amount(qint64 grosze, const QLocale &locale);

// One document's line from the 15 columns of the documents list
// (R7ListColumns::Doc order); the type is named as the device's journal
// layout names it (layout2: journal layout 2).
R7KENGINE_EXPORT QString line(const QVector<QVariant> &columns, const QLocale &locale, const NameTables &names,
                              bool layout2);

} // namespace DocumentCsv
