#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace testkit {

// The summary a journal reader must derive from a canonical document, written
// out by hand (never computed by the code under test).
struct ExpectedSummary
{
    int type = 0;
    int number = -1;
    int fiscalNumber = -1;
    // Local date and time in Poland, "yyyy-MM-dd HH:mm:ss"; empty when undated.
    QString date;
    // The stored time of that date, seconds since 2000-01-01 00:00 UTC; 0 when undated.
    qint64 dateSeconds = 0;
    bool hasTotal = false;
    qint64 total = -1; // hundredths
    bool cancelled = false;
    QString nip;
    QString cashier;
    QString sysnum;
    QString transactno;
};

struct CanonicalDocument
{
    QByteArray bytes;
    ExpectedSummary expected;
};

// The document types that have a canonical document: 0 (nothing that sets a
// summary), 1 fiscalisation, 5 and 15 events, 103 an undated event, 143
// certificate exchange, 256 daily report, 257 invoice, 258 receipt, 259
// non-fiscal, 260, 261 free text, 262 graphics.
QVector<int> canonicalDocumentTypes();
// 2 for the types with a second form (1: 'o' / 0xD1, 258: 'a' / 'J' lines and
// a cancelled receipt with the escaped system-number line, 262: 'I' / 'Z'),
// else 1.
int canonicalDocumentVariants(int type);

// One canonical document of the type for a device of the journal layout
// (0, 1 or 2; layout 2 is the virtual device's, whose fiscalisation record has
// the 64-byte factory number), with its expected summary. Daily reports take
// the layout's usual form: 'p' of layout 0, or the layout-1 form without the
// pharmacy block (every built-in device model). No signatures.
// An unknown type, layout or variant stops the test.
CanonicalDocument canonicalDocument(int type, int layout, int variant = 0);

} // namespace testkit
