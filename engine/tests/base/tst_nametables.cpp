// The name dictionary: type and display names (with the layout-2 rename of
// event 26 and the unknown-code fallback), the type groups and their order,
// payment forms of both sets, extra-line labels, usage and ownership types.
#include "NameTables.h"

#include <R7fm.h>

#include <QtTest>

// Each slot builds its own NameTables, so no state passes between tests and they can run in any
// order or alone. Qt Test pairs a slot ending in _data with the slot of the same name and runs
// that one once per row; renaming only one of the two breaks the pair.
class NameTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void typeNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("layout2");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("displayName");
        const QString unknown = QStringLiteral("Nieznany");
        QTest::newRow("receipt") << 258 << false << QStringLiteral("Paragon") << QStringLiteral("Paragon");
        // Code 0 has an entry in the dictionary, as the entries test below shows, yet its names
        // are still the fallback, the same as for 9999 and -5, which have none.
        QTest::newRow("unknown 0") << 0 << false << unknown << unknown;
        QTest::newRow("unknown 9999") << 9999 << true << unknown << unknown;
        QTest::newRow("negative") << -5 << false << unknown << unknown;
        const QString blocked = QStringLiteral("Blokada prowadzenia ewidencji");
        QTest::newRow("26 in layout 2") << 26 << true << blocked << blocked;
        // The expected text is read from the library, so this row checks that the two agree on
        // event 26 and pins no wording. The row above pins the layout-2 text literally.
        QTest::newRow("26 otherwise") << 26 << false << R7fm::getEventName(26) << R7fm::getEventName(26);
        QTest::newRow("event 1") << 1 << false << QStringLiteral("Fiskalizacja") << QStringLiteral("Fiskalizacja");
        QTest::newRow("certificates") << 143 << false << QStringLiteral("Wymiana/wysłanie certyfikatów")
                                      << QStringLiteral("Wymiana/wysłanie certyfikatów");
        QTest::newRow("non-fiscal") << 259 << true << QStringLiteral("Dokument niefiskalny")
                                    << QStringLiteral("Dokument niefiskalny");
        QTest::newRow("fiscal group") << 513 << false << QStringLiteral("Dokumenty fiskalne")
                                      << QStringLiteral("Dokumenty fiskalne");
        QTest::newRow("graphics") << 262 << false << QStringLiteral("Dane grafiki") << QStringLiteral("Dane grafiki");
    }

    void typeNames()
    {
        // QFETCH looks a column up by the variable's name and type, so both must match the
        // addColumn calls.
        QFETCH(int, code);
        QFETCH(bool, layout2);
        QFETCH(QString, typeName);
        QFETCH(QString, displayName);
        const NameTables names;
        QCOMPARE(names.typeName(code, layout2), typeName);
        QCOMPARE(names.displayName(code, layout2), displayName);
    }

    void entriesInCodeOrderWithGroups()
    {
        const NameTables names;
        QList<int> codes;
        for (const auto &entry : names.entries()) {
            codes << entry.first;
            QCOMPARE(entry.second.code, entry.first);
            // Both sides are booleans: for code 0 the right side is false, so its label must be
            // filled; for every other code the label must be empty.
            QCOMPARE(entry.second.label.isEmpty(), entry.first != 0);
        }
        // The full key list in ascending order: 0, then 1 to 27, then twelve more, 40 in all. A
        // code added to the dictionary fails the comparison until it is listed here too.
        QList<int> expected { 0 };
        for (int code = 1; code <= 27; ++code)
            expected << code;
        expected << 100 << 103 << 143 << 256 << 257 << 258 << 259 << 260 << 261 << 262 << 512 << 513;
        QCOMPARE(codes, expected);

        // A failed QCOMPARE leaves the slot, so the lookups from here on run only when the key
        // list matched and 512, 513 and 258 are known to exist.
        const NameTables::NameEntry &fiscal = names.entries().at(513);
        // The fiscal group takes in event 1 but not 259, the non-fiscal document.
        QCOMPARE(fiscal.codes, (std::set<int> { 1, 256, 257, 258, 260 }));
        QVERIFY(fiscal.statusFilter && fiscal.numberFilter);
        // Group 512 must hold 30 codes: 1 to 27 plus 100, 103 and 143. Code 1 therefore belongs to
        // both groups.
        std::set<int> events;
        for (int code = 1; code <= 27; ++code)
            events.insert(code);
        events.insert({ 100, 103, 143 });
        const NameTables::NameEntry &all = names.entries().at(512);
        QCOMPARE(all.codes, events);
        QVERIFY(!all.statusFilter && !all.numberFilter);
        QCOMPARE(names.entries().at(258).codes, std::set<int> { 258 });

        // Filters: status for invoices, receipts and non-fiscal documents;
        // numbers for those, daily and fiscal reports and event 1 alone.
        std::set<int> status, number;
        for (const auto &entry : names.entries()) {
            // Groups are left out because 513 carries both filters and would otherwise end up in
            // both sets.
            if (entry.first >= 512)
                continue;
            if (entry.second.statusFilter)
                status.insert(entry.first);
            if (entry.second.numberFilter)
                number.insert(entry.first);
        }
        QCOMPARE(status, (std::set<int> { 257, 258, 259 }));
        QCOMPARE(number, (std::set<int> { 1, 256, 257, 258, 259, 260 }));
    }

    void paymentForms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("cash") << 0 << QStringLiteral("GOTÓWKA") << QStringLiteral("GOTÓWKA");
        // Forms 7 and 9 are the rows where the sets differ; in the second set 9 gives the same
        // name as form 0.
        QTest::newRow("7") << 7 << QStringLiteral("KARTA") << QStringLiteral("VOUCHER");
        QTest::newRow("9") << 9 << QStringLiteral("MOBILNA") << QStringLiteral("GOTÓWKA");
        QTest::newRow("transfer") << 8 << QStringLiteral("PRZELEW") << QStringLiteral("PRZELEW");
        // A form just past either end, 10 or -1, gives question marks in both sets, not an empty
        // name.
        QTest::newRow("10") << 10 << QStringLiteral("???") << QStringLiteral("???");
        QTest::newRow("-1") << -1 << QStringLiteral("???") << QStringLiteral("???");
    }

    void paymentForms()
    {
        QFETCH(int, form);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const NameTables names;
        QCOMPARE(names.paymentFormName(form, false), first);
        QCOMPARE(names.paymentFormName(form, true), second);
    }

    void labelsAndDeviceTypes()
    {
        const NameTables names;
        QCOMPARE(names.extraLineLabel(0), QStringLiteral("Nr transakcji:"));
        QCOMPARE(names.extraLineLabel(22), QStringLiteral("Wartość Voucher:"));
        // QString equality treats null and empty alike, so this accepts either as "no label".
        QCOMPARE(names.extraLineLabel(24), QString());
        QCOMPARE(names.extraLineLabel(26), QStringLiteral("Ilość sprzedanych towarów:"));
        QCOMPARE(names.extraLineLabel(40), QStringLiteral("Ad."));
        QCOMPARE(names.extraLineLabel(42), QString());
        QCOMPARE(names.extraLineLabel(43), QString());
        QCOMPARE(names.usageTypeName(4), QStringLiteral("Wirtualna"));
        // Usage 0 and ownership 5 both come out as "Inny", not as an empty string.
        QCOMPARE(names.usageTypeName(0), QStringLiteral("Inny"));
        QCOMPARE(names.ownershipTypeName(2), QStringLiteral("Dzierżawiona"));
        QCOMPARE(names.ownershipTypeName(5), QStringLiteral("Inny"));
    }
};

QTEST_GUILESS_MAIN(NameTablesTest)
#include "tst_nametables.moc"
