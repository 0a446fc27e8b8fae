/*
 * Turns the panel's fields into SQL conditions, bound values and description lines gathered in one
 * result. build() runs the stages in a fixed order: dates, status and numbers, type, text fields,
 * payment forms. The first stages write through a Builder that refers to the result. A range error
 * there wipes the result down to its warning, and build() returns at once. Payment forms come last
 * and append to the result directly; their ids are kept apart from the conditions.
 */
#include "DocumentFilter.h"

#include "FilterConditions.h"

#include "NameTables.h"
#include "R7Log.h"

#include <QDateTime>
#include <QSet>

namespace {

// A single one of these bits in the device flags is enough to take kind 9 out of the cash-like
// forms.
constexpr quint64 kCashKindFlags = 0x1600000;

using Builder = FilterConditions<DocumentFilterResult>;

// -1 is the code of "all types", so the tax number and total fields also apply when no type is
// chosen.
bool isInvoiceType(int code)
{
    return code == 257 || code == 258 || code == -1;
}

// 259 accepts the system and transaction numbers but not the tax number and total.
bool carriesSystemNumbers(int code)
{
    return isInvoiceType(code) || code == 259;
}


bool statusAndNumbers(const DocumentFilterFields &f, Builder &b)
{
    // Index 0 means any status and adds nothing; 1 binds false, higher ones true.
    if (f.statusEnabled && f.statusIndex > 0) {
        b.add(QStringLiteral("cancelled=:docstate "),
              QStringLiteral("Status dokumentów: %1")
                  .arg(f.statusIndex == 1 ? QStringLiteral("Nie anulowane") : QStringLiteral("Anulowane")));
        b.bind(":docstate", f.statusIndex != 1);
    }
    if (f.useNumbers && f.numbersEnabled) {
        // Equal bounds pass and select a single number. fail() also discards the date conditions
        // collected before this.
        if (f.numberTo < f.numberFrom)
            return b.fail(QStringLiteral("Numer końcowy nie może być mniejszy niż początkowy."));
        // The third form repeats the range under names of its own, so it needs two more binds
        // below. Its outer brackets keep the OR together once other conditions are joined with
        // AND.
        static const char *const conditions[] = {
            "docnumber BETWEEN :nfrom AND :nto ",
            "fiscalnumber BETWEEN :nfrom AND :nto ",
            "((docnumber BETWEEN :nfrom AND :nto) OR (fiscalnumber BETWEEN :nfrom1 AND :nto1))",
        };
        // Keeps the index inside the three conditions whatever the field holds.
        const int kind = qBound(0, f.numberKind, 2);
        b.add(QLatin1String(conditions[kind]),
              QStringLiteral("Zakres numerów: %1 do %2").arg(f.numberFrom).arg(f.numberTo));
        b.bind(":nfrom", f.numberFrom);
        b.bind(":nto", f.numberTo);
        if (kind == 2) {
            b.bind(":nfrom1", f.numberFrom);
            b.bind(":nto1", f.numberTo);
        }
    }
    return true;
}

void documentType(const DocumentFilterFields &f, Builder &b, QStringList &lines)
{
    if (f.typeIndex <= 0)
        return;
    const NameTables names;
    const auto entry = names.entries().find(f.typeCode);
    const std::set<int> codes = entry != names.entries().end() ? entry->second.codes : std::set<int>();
    const QString line = QStringLiteral("Rodzaj dokumentu: %1").arg(f.typeText);
    if (codes.empty()) {
        lines << line;
        return;
    }
    // One code gives an equality, several an IN list. Only integers are formatted into the SQL
    // text here.
    const QVector<int> members(codes.begin(), codes.end());
    const QString list = ListStatements::sqlIntList(members);
    b.add(members.size() == 1 ? QStringLiteral("(documents.doctype=%1) ").arg(list)
                              : QStringLiteral("(documents.doctype IN (%1)) ").arg(list),
          line);
}

// Has three outcomes: an unticked field adds nothing, a ticked one without text asks only that the
// column has a value, and one with text asks that the column contains it. The column name goes
// into the SQL text as it stands, so it must stay a literal from this code; the user's text is
// only bound.
bool containsOrPresent(bool checked, const QString &text, const char *bindName, const QString &column,
                       const QString &presentLine, const QString &containsLine, Builder &b)
{
    if (!checked)
        return false;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        b.add(QStringLiteral("(documents.%1 IS NOT NULL) ").arg(column), presentLine);
    } else {
        // instr() gives the position of the match, and 0 for no match counts as false.
        b.add(QStringLiteral("instr(documents.%1,%2) ").arg(column, QLatin1String(bindName)),
              containsLine.arg(trimmed));
        b.bind(bindName, trimmed);
    }
    return true;
}

bool textFields(const DocumentFilterFields &f, Builder &b)
{
    // The type code decides which fields count: for 259 a ticked tax number or total is ignored,
    // while the system number is still used.
    const int c = f.typeCode;
    if (isInvoiceType(c)) {
        containsOrPresent(f.withNip, f.nip, ":nip", QStringLiteral("nip"), QStringLiteral("Z NIP-em nabywcy"),
                          QStringLiteral("Z NIP-em zawierającym: %1"), b);
        if (f.withTotal) {
            // Totals are compared as whole hundredths. Rounding matters because 0.29 * 100 falls
            // just below 29 in a double, and cutting it off would give 28.
            const qint64 from = qRound64(f.totalFrom * 100);
            const qint64 to = qRound64(f.totalTo * 100);
            if (to < from)
                return b.fail(QStringLiteral("Kwota górna zakresu nie może być niższa niż dolna."));
            b.add(QStringLiteral("documents.totalvalue BETWEEN :tvfrom AND :tvto "),
                  QStringLiteral("Z kwotą pomiędzy: %1 i %2 ")
                      .arg(QString::number(f.totalFrom, 'f', 2), QString::number(f.totalTo, 'f', 2)));
            b.bind(":tvfrom", from);
            b.bind(":tvto", to);
        }
    }
    if (carriesSystemNumbers(c)) {
        containsOrPresent(f.withSysnum, f.sysnum, ":sysnum", QStringLiteral("sysnum"),
                          QStringLiteral("Z nr systemowym"), QStringLiteral("Z nr syst. zawierającym: %1"), b);
        containsOrPresent(f.withTransact, f.transact, ":trnum", QStringLiteral("transactno"),
                          QStringLiteral("Z nr transakcji"), QStringLiteral("Z nr transakcji. zawierającym: %1"), b);
    }
    const QString cashier = f.cashier.trimmed();
    // Unlike the ticked fields above, an empty cashier text adds no condition at all.
    if (f.cashierEnabled && !cashier.isEmpty()) {
        b.add(QStringLiteral("instr(documents.cashier,:cash) "),
              QStringLiteral("Z kasjerem zawierającym: %1").arg(cashier));
        b.bind(":cash", cashier);
    }
    return true;
}

} // namespace

DocumentFilterResult DocumentFilter::build(const DocumentFilterFields &fields, const PayformSelection &payforms,
                                           const QMap<int, PayformInfo> &payformInfo, quint64 deviceFlags)
{
    DocumentFilterResult out;
    Builder builder(out);
    // Stops at the first failure: a later stage would add conditions to a result that should hold
    // only the warning.
    if (!addDateRanges(fields, builder, QStringLiteral("docdate"), QStringLiteral("Zakres daty i czasu"))
        || !statusAndNumbers(fields, builder))
        return out;
    documentType(fields, builder, out.lines);
    if (!textFields(fields, builder))
        return out;
    payformsWhere(payforms, payformInfo, deviceFlags, out.payformIds, out.where, out.lines);
    return out;
}

bool DocumentFilter::isCashLike(const PayformInfo &form, quint64 deviceFlags)
{
    // Kind 9 with flags 0 counts as cash; with 0x200000 set it does not. Kind 0 counts whatever
    // the flags.
    return form.paytype == 0 || (form.paytype == 9 && (deviceFlags & kCashKindFlags) == 0);
}

int DocumentFilter::findPayformIdByType(int type, const QMap<int, PayformInfo> &payformInfo)
{
    // QMap iterates in ascending key order, so the form with the lowest key wins.
    for (const PayformInfo &form : payformInfo) {
        if (form.paytype == type)
            return form.id;
    }
    return 0;
}

void DocumentFilter::payformsWhere(const PayformSelection &payforms, const QMap<int, PayformInfo> &payformInfo,
                                   quint64 deviceFlags, QString &ids, QString &where, QStringList &lines)
{
    if (!payforms.enabled)
        return;
    // The vector keeps the order in which ids were added, the set drops repeats.
    QVector<int> chosen;
    QSet<int> added;
    QStringList logItems;
    auto add = [&](int id) {
        if (added.contains(id))
            return;
        added.insert(id);
        chosen << id;
        // An id without an entry is still chosen; value() then gives a default form for the log.
        const PayformInfo form = payformInfo.value(id);
        logItems << QStringLiteral("[id=%1,pt=%2,%3]").arg(id).arg(form.paytype).arg(form.name);
    };
    for (const QVariant &data : payforms.ticked) {
        bool ok = false;
        const int id = data.toInt(&ok);
        // toInt() also converts texts such as "5", so the stored type is checked as well.
        const bool integer = data.type() == QVariant::Int || data.type() == QVariant::UInt
            || data.type() == QVariant::LongLong || data.type() == QVariant::ULongLong;
        if (!ok || !integer) {
            R7LOG(-10) << "Payment form item without an integer id skipped: " << data.toString();
            continue;
        }
        add(id);
        // The list shows one entry for every form that stands for cash.
        const auto ticked = payformInfo.constFind(id);
        if (ticked == payformInfo.constEnd() || !isCashLike(*ticked, deviceFlags))
            continue;
        // Ticking one cash form brings in the others. With form 1 of kind 0, form 4 of kind 9 and
        // flags 0, ticking 4 chooses 4, then 1.
        for (const PayformInfo &form : payformInfo) {
            if (isCashLike(form, deviceFlags))
                add(form.id);
        }
    }
    if (chosen.isEmpty())
        return;
    if (!ids.isEmpty())
        ids += QLatin1Char(',');
    ids += ListStatements::sqlIntList(chosen);
    // The condition only asks for some payment form; the chosen ids leave through the ids
    // argument.
    if (!where.isEmpty())
        where += QStringLiteral(" AND ");
    where += QStringLiteral(" (payform IS NOT NULL) ");
    R7LOG(10) << "Condition: " << logItems.join(QLatin1Char(','));
    lines << QStringLiteral("Z formami płatności: %1 (%2)").arg(payforms.tickedText, ids);
}
