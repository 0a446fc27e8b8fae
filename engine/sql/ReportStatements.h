#pragma once

#include "r7kengine_export.h"

#include <QString>

#include <vector>

// The statements that choose the journal documents of the main window's
// journal reports, as pure functions of fixed fragments and integers. Each
// selects (filepath, docdate) rows of "documents.db" in the order the report
// prints them.
namespace ReportStatements {

// The journal reports of the main window's menu.
enum class JournalReport { CurrentConfiguration, Events, ScheduleChanges, ConfigurationChanges };

// What a journal report prints: the document types, the title, the worker's
// kind, and whether it runs its own statement (allButSales) in place of the
// type selection.
struct JournalSelection
{
    std::vector<int> types;
    QString title;
    int kind = 2;
    bool allButSales = false;
};

// The selection of a report for a device of the journal layout and
// virtual flag given.
R7KENGINE_EXPORT JournalSelection journalSelection(JournalReport report, quint32 eclayout, bool isVirtual);

// " AND volumeno>0 " when only fiscal documents count and the device is
// fiscal (its documents before fiscalisation lie in volume 0), else "".
R7KENGINE_EXPORT QString fiscalCondition(bool fiscalOnly, bool deviceIsFiscal);

// The documents of the types, ordered by volume and document id; kind 8
// (current configuration) adds the device's last daily report, and every
// row keeps that order (the report lets the later of two documents win).
R7KENGINE_EXPORT QString selectionStatement(const std::vector<int> &types, int kind, const QString &condition);

// Every document but invoices and receipts, ordered by volume and document id.
R7KENGINE_EXPORT QString allButSalesStatement(const QString &condition);

} // namespace ReportStatements
