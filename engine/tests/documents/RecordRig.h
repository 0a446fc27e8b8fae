#pragma once

// Shared by the tests of the record walk: one document drawn through a
// renderer of its own with chosen device flags, work mode and highlight, its
// plain lines against a golden text or against lines given in a test row, and
// the body lines below the header block.

#include "DocumentRig.h"
#include "JournalDocumentWriter.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "JournalTextRecords.h"

#include "ReportLineItem.h"

#include <QGraphicsTextItem>
#include <QTextBlock>
#include <QTextDocument>

// A table column of records; declared once here, before the shared test body
// below fetches one.
Q_DECLARE_METATYPE(docrig::Records)

namespace recrig {

using docrig::Records;

inline const QString &path()
{
    static const QString p = QStringLiteral("1/EJ0/DOC/0/00/00/00000021.BIN");
    return p;
}

struct Setup
{
    quint32 layout = 0;
    quint64 flags = 0;
    qint32 workMode = 0;
    QSet<int> highlighted;
    R7CacheArchive *archive = nullptr;
};

inline docrig::Rendered render(const QByteArray &bytes, const Setup &setup = {})
{
    R7KELDocumentRenderer renderer;
    R7KELReportParams params = docrig::deviceParams(setup.layout, setup.flags, setup.archive);
    params.mediumWorkMode = setup.workMode;
    params.deviceDescription.setIsVirtual(setup.layout == 2); // layout 2 is the virtual devices' journal
    if (!setup.highlighted.isEmpty())
        params.highlightedRecords.insert(path(), setup.highlighted);
    renderer.setParams(params);
    return docrig::renderWith(renderer, bytes, path());
}

inline docrig::Rendered render(const Records &records, const Setup &setup = {})
{
    return render(docrig::document(records), setup);
}

// The lines below the header block (four lines at ordinal 0).
inline QStringList body(const docrig::Rendered &out)
{
    return docrig::flatten(out.lines).mid(4);
}

inline QString compare(const QStringList &actual, const QStringList &expected)
{
    if (actual == expected)
        return QString();
    QString text = docrig::firstDifference(actual, expected);
    text += QStringLiteral("\n--- got:\n") + actual.join(QStringLiteral("|\n")) + QStringLiteral("|");
    return text;
}

#define RECRIG_COMPARE_LINES(actual, expected)                                                                        \
    do {                                                                                                               \
        const QString diff_ = recrig::compare((actual), (expected));                                                   \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_));                                                                  \
    } while (0)

// The whole test function of a table with the columns layout (int), flags
// (quint64), records and expected (QStringList): the row's document drawn
// with that layout and those flags, its body lines against the row's.
inline void checkBodyRow()
{
    QFETCH(int, layout);
    QFETCH(quint64, flags);
    QFETCH(docrig::Records, records);
    QFETCH(QStringList, expected);
    Setup setup;
    setup.layout = quint32(layout);
    setup.flags = flags;
    const docrig::Rendered out = render(records, setup);
    QVERIFY(out.ok);
    RECRIG_COMPARE_LINES(body(out), expected);
}

// Text items and the lines drawn as text items, in order, the header block
// aside.
inline QList<const QGraphicsItem *> textItems(const docrig::Rendered &out)
{
    QList<const QGraphicsItem *> items;
    for (const QGraphicsItem *item : out.items) {
        if (item->type() == QGraphicsTextItem::Type || item->type() == ReportLineItem::Type)
            items << item;
    }
    return items.mid(1);
}

// The text item (or line) holding exactly this plain text, or null.
inline const QGraphicsItem *itemWithText(const docrig::Rendered &out, const QString &text)
{
    for (const QGraphicsItem *item : textItems(out)) {
        if (docrig::plainTextOf(item) == text)
            return item;
    }
    return nullptr;
}

// The character format a text item draws its first text in; for a line, its
// font and colour.
inline QTextCharFormat formatOf(const QGraphicsItem *item)
{
    if (item->type() == ReportLineItem::Type) {
        const auto *line = static_cast<const ReportLineItem *>(item);
        if (line->format().isValid() && !line->format().properties().isEmpty())
            return line->format();
        QTextCharFormat format;
        format.setFont(line->font());
        format.setForeground(line->color());
        return format;
    }
    QTextBlock block = static_cast<const QGraphicsTextItem *>(item)->document()->begin();
    auto it = block.begin();
    return it.atEnd() ? block.charFormat() : it.fragment().charFormat();
}

// Padding helpers for the expected lines written in test rows, as the
// formatter lays lines out.
inline QString W(const QString &left, const QString &right, int w = 40)
{
    return left + right.rightJustified(w - left.size(), QLatin1Char(' '));
}
inline QString R(const QString &text, int w = 40)
{
    return text.rightJustified(w, QLatin1Char(' '));
}
inline QString P(const QString &text, int w = 40)
{
    return text.leftJustified(w, QLatin1Char(' '));
}
inline QString C(const QString &text, int w = 40)
{
    return text.rightJustified(text.size() + (w - text.size()) / 2, QLatin1Char(' '));
}
inline QString SEP(int w = 40)
{
    return QStringLiteral("- ").repeated(w / 2);
}

} // namespace recrig
