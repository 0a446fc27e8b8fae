#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// One small journal document per record family the document renderer's
// record walk draws (sale lines, adjustments, totals, payments, currencies,
// tickets, invoice blocks, routes, daily and fiscalisation reports,
// fiscal-report documents), written for a journal layout with testkit's own
// writers. Seeds of the renderer's fuzz target and part of its benchmark set.
namespace testkit {

struct FamilyDocument
{
    QString name;
    QByteArray bytes;
};

QVector<FamilyDocument> recordFamilyDocuments(int layout);

// A receipt of `lines` sale lines, each with a discount (two printed lines
// per pair), closed by a VAT summary; and a ticket document of `tickets` 'M'
// records.
QByteArray stressReceipt(int lines, int layout);
QByteArray stressTickets(int tickets);

} // namespace testkit
