/*
 * Checks the Polish record, event and category names that R7fm returns and the event texts it
 * picks for a device. Qt Test calls a slot ending in _data first, then runs its partner once per
 * row. The static lookups need no setup, while eventTexts reads m_catalog, which initTestCase
 * fills before the other slots run. An R7fm takes its device description from the catalogue in
 * setDeviceId, and eventToText then depends on that description's layout and flags. The last slots
 * cover a missing catalogue, an unknown id and a swapped catalogue.
 */
#include "R7fm.h"

#include "R7DeviceDescriptionCatalog.h"

#include <QtTest>

namespace {

// Device types of the test catalogue: three built-in ones and one made here.
constexpr quint32 layout0 = 0;     // layout 0, no flag 0x10000
constexpr quint32 layout1 = 104;   // layout 1, flags 0x3d000 (0x10000 set)
constexpr quint32 layout2 = 200;   // layout 2
// Layout 0 together with flag 0x10000, the combination that shows whether a text depends on the
// flag or on the layout. The id gets its entry in initTestCase.
constexpr quint32 layout0Bit16 = 900;

} // namespace

class NamesTest : public QObject
{
    Q_OBJECT

    R7DeviceDescriptionCatalog m_catalog;

private slots:
    // The three checks on built-in entries guard the rows of eventTexts: if the catalogue gave 104
    // or 200 another layout, the failure shows here and not as a puzzling text mismatch later.
    void initTestCase()
    {
        // Catalogue keys are ONLINE_DEVICE_BASE plus the id, whereas setDeviceId takes the bare
        // id. device() hands back a reference, so assigning to it stores the entry.
        m_catalog.device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + layout0Bit16) = R7DeviceDescription(
            0x10000, layout0Bit16, 0, 0, true, 1, QStringLiteral("test"), QStringLiteral("Test 900"), 0);
        QCOMPARE(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + layout1).fmlayout(), 1u);
        QVERIFY(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + layout1).flags() & 0x10000);
        QCOMPARE(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + layout2).fmlayout(), 2u);
    }

    void recordTypeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("daily") << 0 << "Raport dobowy";
        QTest::newRow("read-only") << 4 << "Przejście w tryb tylko do odczytu";
        QTest::newRow("firmware differs from the event table") << 8 << "Aktualizacji programu";
        QTest::newRow("update source") << 13 << "Źródło aktualizacji programu";
        QTest::newRow("key") << 15 << "Wymiana klucza publicznego kasy";
        QTest::newRow("numbering") << 19 << "Utrata ciągłości numeru dokumentów";
        QTest::newRow("last") << 27 << "Sytuacja awaryjna";
        // From 28 on there is no name, and the number itself is shown. 255 is the value of
        // recNone, so a record without a type reads "Typ: 255".
        QTest::newRow("28") << 28 << "Typ: 28";
        QTest::newRow("none") << 255 << "Typ: 255";
        QTest::newRow("negative") << -1 << "Typ: -1";
    }
    void recordTypeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(R7fm::recTypeToString(static_cast<R7fm::recTypes>(type)), name);
    }

    void eventTable_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("validity");
        // Ids outside 1 to 27 give an empty name and validity 0 rather than an error. Since no bit
        // is set in 0, such an event matches no device kind.
        QTest::newRow("0") << 0 << QString() << 0;
        QTest::newRow("-1") << -1 << QString() << 0;
        QTest::newRow("28") << 28 << QString() << 0;
        // Validity is a bit mask: 7 is 1+2+4, 3 is 1+2, 6 is 2+4. A row's number must therefore be
        // tested with &, not compared for equality with a kind.
        QTest::newRow("1") << 1 << "Fiskalizacja" << 7;
        QTest::newRow("2") << 2 << "Zerowanie pamięci operacyjnej" << 3;
        QTest::newRow("8") << 8 << "Aktualizacja programu pracy" << 7;
        QTest::newRow("10") << 10 << "Tryb serwisowy włącz/wyłącz" << 3;
        QTest::newRow("12") << 12 << "Kasowanie algorytmu weryfikującego" << 2;
        QTest::newRow("25") << 25 << "Brak przekazu klucza publicznego" << 3;
        QTest::newRow("26") << 26 << "Blokada prowadzenia ewidencji" << 6;
        QTest::newRow("27") << 27 << "Sytuacja awaryjna" << 4;
    }
    void eventTable()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(int, validity);
        QCOMPARE(R7fm::getEventName(id), name);
        QCOMPARE(R7fm::getEventValidity(id), validity);
    }

    void eventTableAsAWhole()
    {
        const std::vector<R7fm::R7FMEventTypes> events = R7fm::getEventTypes();
        QCOMPARE(int(events.size()), 27);
        QCOMPARE(R7fm::getMaxEventId(), 27);
        // The table is sorted by id without gaps, and ids start at 1, so the entry for id 12 sits
        // at index 11. The two getters must agree with the table at each id.
        for (int i = 0; i < 27; ++i) {
            QCOMPARE(events[size_t(i)].id, i + 1);
            QCOMPARE(events[size_t(i)].name, R7fm::getEventName(i + 1));
            QCOMPARE(events[size_t(i)].validity, R7fm::getEventValidity(i + 1));
        }
        // Which events a device kind sees: kind 1 misses 12, 26 and 27; kind 3 misses 27 only.
        QList<int> hiddenFrom1, hiddenFrom3;
        // Event 12 has validity 2: 2 & 1 is 0, so kind 1 misses it, but 2 & 3 is 2, so kind 3 sees
        // it. Event 27 has validity 4, which shares no bit with 3.
        for (const auto &e : events) {
            if (!(e.validity & 1))
                hiddenFrom1 << e.id;
            if (!(e.validity & 3))
                hiddenFrom3 << e.id;
        }
        QCOMPARE(hiddenFrom1, (QList<int> { 12, 26, 27 }));
        QCOMPARE(hiddenFrom3, (QList<int> { 27 }));
    }

    void categoryNames_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "OGÓLNA";
        QTest::newRow("1") << 1 << "APTECZNA";
        QTest::newRow("2") << 2 << "WOLNOCŁOWA";
        QTest::newRow("3") << 3 << "BILETOWA";
        QTest::newRow("4") << 4 << "TAKSÓWKOWA";
        QTest::newRow("5") << 5 << "WIELOTRANSAKCYJNA";
        QTest::newRow("6") << 6 << "AUTOMATY";
        // Numbers outside 0 to 6 fall back to the name of category 0. The smallest int is included
        // because a check of the upper bound alone would let it through as an index.
        QTest::newRow("7") << 7 << "OGÓLNA";
        QTest::newRow("-1") << -1 << "OGÓLNA";
        QTest::newRow("min") << std::numeric_limits<int>::min() << "OGÓLNA";
    }
    void categoryNames()
    {
        QFETCH(int, category);
        QFETCH(QString, name);
        QCOMPARE(R7fm::getCategoryName(category), name);
    }

    void eventTexts_data()
    {
        QTest::addColumn<quint32>("device");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<bool>("plural");
        QTest::addColumn<QString>("text");

        // The typed parameters turn the literals into exactly the column types. Qt Test refuses a
        // row whose value type differs from its column, so a plain int as device would fail.
        const auto row = [](const char *name, quint32 device, int id, bool blocking, bool plural, const char *text) {
            QTest::newRow(name) << device << id << blocking << plural << QString::fromUtf8(text);
        };
        // Id 0 ignores both switches, and ids without a text of their own, such as 28 or -5, fall
        // back to this same text.
        row("0 is the daily report", layout1, 0, true, true, "Raport dobowy");
        row("unknown id", layout2, 28, false, false, "Raport dobowy");
        row("negative id", layout0, -5, false, false, "Raport dobowy");
        row("1", layout0, 1, true, true, "FISKALIZACJA");
        row("10", layout1, 10, false, false, "TRYB SERWISOWY WŁĄCZ./WYŁĄCZ.");
        row("11 layout 0", layout0, 11, false, false, "WYMIANA PAMIĘCI CHRONIONEJ");
        row("11 layout 1", layout1, 11, false, false, "WYMIANA PAMIĘCI CHRONIONEJ");
        row("11 layout 2", layout2, 11, false, false, "WYMIANA BAZY DANYCH");
        // Event 13 has a different text in each of the three layouts, unlike event 11, where
        // layouts 0 and 1 share one.
        row("13 layout 0", layout0, 13, false, false, "ŹRÓDŁO AKTUALIZACJI PROGRAMU");
        row("13 layout 1", layout1, 13, false, false, "ŹRÓDŁO AKTUALIZACJI PROGRAMU PRACY");
        row("13 layout 2", layout2, 13, false, false, "EDYCJA ŹRÓDŁA AKTUALIZ. PROGRAMU PRACY");
        // Here the flag decides, not the layout: device 900 has layout 0 like the first row but
        // gets the shortened wording of layout 1, because both carry 0x10000.
        row("17 no bit 16", layout0, 17, false, false, "BŁĄD WERYFIKACJI PAMIĘCI CHRONIONEJ");
        row("17 bit 16 layout 1", layout1, 17, false, false, "BŁĄD WERYFIKACJI PAM. CHRONIONEJ");
        row("17 bit 16 layout 0", layout0Bit16, 17, false, false, "BŁĄD WERYFIKACJI PAM. CHRONIONEJ");
        row("19 no bit 16", layout0, 19, false, false, "UTRATA CIĄGŁOŚCI NUMERACJI DOKUMENTÓW");
        row("19 bit 16", layout0Bit16, 19, false, false, "UTRATA CIĄGŁOŚCI NR DOKUMENTÓW");
        row("20", layout0, 20, false, false, "BŁĄD WERYFIKACJI DANYCH");
        row("20 blocking", layout0, 20, true, false, "BLOKADA SPRZ. BŁĄD WERYFIKACJI DANYCH");
        row("21 layout 1", layout1, 21, false, false, "ZAPEŁNIENIE PAM. CHRONIONEJ");
        row("21 layout 1 blocking", layout1, 21, true, false, "BLOKADA SPRZ. ZAPEŁNIENIE PAM.CHRONIONEJ");
        row("21 layout 2", layout2, 21, false, false, "ZAPEŁNIENIE BAZY DANYCH");
        row("21 layout 2 blocking", layout2, 21, true, false, "BLOKADA SPRZ. ZAPEŁNIENIE BAZY DANYCH");
        row("22", layout0, 22, false, false, "ZAPEŁNIENIE PAM. FISKALNEJ");
        row("22 blocking", layout0, 22, true, false, "BLOKADA SPRZ. ZAPEŁNIENIE PAM. FISKALNEJ");
        row("23", layout0, 23, false, false, "ODŁĄCZENIE MECH. DRUKUJĄCEGO");
        row("23 blocking", layout0, 23, true, false, "BLOKADA SPRZ. ODŁĄCZ. MECHAN.DRUKUJĄCEGO");
        // Plural is set without blocking and the text stays the singular one, so the switch has no
        // effect on event 24.
        row("24", layout0, 24, false, true, "ODŁĄCZENIE WYŚWIET. NABYWCY");
        row("24 blocking", layout0, 24, true, false, "BLOKADA SPRZ. ODŁĄCZ. WYŚWIETL. NABYWCY");
        row("25", layout0, 25, false, false, "BRAK PRZEKAZU KLUCZA PUBLICZNEGO");
        row("25 blocking", layout0, 25, true, false, "BLOKADA SPRZ. BRAK PRZEK.KLUCZA PUBLICZ.");
        row("26 layout 1", layout1, 26, true, false, "BRAK KLUCZA WSPÓŁDZIELONEGO");
        row("26 layout 2", layout2, 26, false, false, "BLOKADA PROWADZENIA EWIDENCJI");
        // Event 27 has a plural form of its own, and blocking adds no prefix to it.
        row("27", layout0, 27, true, false, "SYTUACJA AWARYJNA");
        row("27 plural", layout0, 27, false, true, "SYTUACJE AWARYJNE");
        row("plural ignored elsewhere", layout0, 22, true, true, "BLOKADA SPRZ. ZAPEŁNIENIE PAM. FISKALNEJ");
    }
    void eventTexts()
    {
        QFETCH(quint32, device);
        QFETCH(int, id);
        QFETCH(bool, blocking);
        QFETCH(bool, plural);
        QFETCH(QString, text);

        R7fm fm(&m_catalog);
        fm.setDeviceId(device);
        QCOMPARE(fm.eventToText(id, blocking, plural), text);
        // Leaving out the third argument must mean singular. eventToLongText is held to the same
        // text as the blocking singular form, so its result can be compared for the blocking rows
        // alone.
        if (!plural)
            QCOMPARE(fm.eventToText(id, blocking), text);
        if (blocking && !plural)
            QCOMPARE(fm.eventToLongText(id), text);
    }

    void modelWithoutCatalogueUsesLayoutZeroTexts()
    {
        R7fm fm;
        fm.setDeviceId(104); // no catalogue: the description stays the default one
        QCOMPARE(fm.getDeviceId(), 104u);
        QCOMPARE(fm.getThisDevice().fmlayout(), 0u);
        QCOMPARE(fm.eventToText(13, false), QStringLiteral("ŹRÓDŁO AKTUALIZACJI PROGRAMU"));
        QCOMPARE(fm.eventToText(17, false), QStringLiteral("BŁĄD WERYFIKACJI PAMIĘCI CHRONIONEJ"));
    }

    void unknownDeviceLeavesTheCatalogueAlone()
    {
        R7DeviceDescriptionCatalog catalog;
        R7fm fm(&catalog);
        // A known device is loaded first, so the later zeros prove that an unknown id resets the
        // description instead of keeping layout 1 of the previous one.
        fm.setDeviceId(104);
        QCOMPARE(fm.getThisDevice().fmlayout(), 1u);
        fm.setDeviceId(999);
        QCOMPARE(fm.getDeviceId(), 999u);
        QCOMPARE(fm.getThisDevice().fmlayout(), 0u);
        QCOMPARE(fm.getThisDevice().flags(), 0ull);
        // Looking up an unknown id must not insert an entry for it, as an operator[]-style access
        // would.
        QVERIFY(!catalog.contains(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 999));
    }

    void setCatalogDoesNotRefreshTheDevice()
    {
        R7fm fm(&m_catalog);
        // The description is fetched at this call and kept. Replacing the catalogue leaves layout
        // 2 in place, and a second setDeviceId with the same id is needed to read layout 1;
        // skipping that call because the id is unchanged would break this.
        fm.setDeviceId(layout2);
        R7DeviceDescriptionCatalog other;
        other.device(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + layout2).setFmlayout(1);
        fm.setCatalog(&other);
        QCOMPARE(fm.getThisDevice().fmlayout(), 2u);
        fm.setDeviceId(layout2);
        QCOMPARE(fm.getThisDevice().fmlayout(), 1u);
    }
};

QTEST_GUILESS_MAIN(NamesTest)
#include "tst_r7fmnames.moc"
