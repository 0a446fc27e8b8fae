// The built-in model table, look-ups with and without insertion, and labels.
#include "R7DeviceDescriptionCatalog.h"

#include <QtTest>

namespace {
// Built-in models are keyed by Base plus the device type; the bare type number is a different key.
constexpr quint64 Base = R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE;
}

class DeviceCatalogTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with builtInTable() by the _data suffix and runs that test once per row.
    void builtInTable_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<quint32>("eclayout");
        QTest::addColumn<quint32>("fmlayout");
        QTest::addColumn<int>("trivialType");
        QTest::addColumn<quint32>("brand");
        // Values are streamed in the order of the addColumn() calls and must have the column's
        // exact type, hence the typed parameters. The model name doubles as the row's tag, so a
        // failure names the model.
        const auto row = [](quint32 type, const char *name, quint64 flags, quint32 ec, quint32 fm, int trivial,
                            quint32 brand) {
            QTest::newRow(name) << type << QString::fromLatin1(name) << flags << ec << fm << trivial << brand;
        };
        row(0, "ZORVA Online 1.01", 0x80000, 0, 0, 1, 0);
        row(1, "ZORVA Online", 0x80000, 0, 0, 1, 0);
        row(2, "Mintar Online 1.01", 0x80000, 0, 0, 1, 0);
        row(3, "BRENZ Lite Online 1.01", 0, 0, 0, 1, 1);
        row(4, "Dorsa Online 1.01", 0, 0, 0, 1, 0);
        row(5, "Pelora Online", 0x80000, 0, 0, 1, 0);
        row(6, "Kuvo Online 1.01", 0x80000, 0, 0, 1, 0);
        row(7, "Dorsa Max Online 1.01", 0, 0, 0, 1, 0);
        row(8, "BRENZ Lite Online 2.01", 0, 0, 0, 1, 1);
        row(102, "Ostrel PQ Online", 0x53d000, 1, 1, 3, 0);
        row(103, "Ostrel R5 Online", 0x57d000, 1, 1, 3, 0);
        row(104, "Kavel Online 1.01", 0x3d000, 1, 1, 3, 0);
        row(105, "Selka Online 1.01", 0x3d000, 1, 1, 3, 0);
        row(106, "MURAVO Online 1.01", 0x13d000, 1, 1, 3, 0);
        row(107, "Nivra", 0x53d000, 1, 1, 3, 0);
        row(108, "Ostrel PZ Online 1.01", 0x53d000, 1, 1, 3, 0);
        row(109, "Ostrel R5 Online S 2.01", 0x53d000, 1, 1, 3, 0);
        row(110, "Ostrel PZ Online S 1.01", 0x53d000, 1, 1, 3, 0);
        // The one row with an fmlayout of 2, and the one builtInTable() expects to be virtual.
        row(200, "Q-TALLY RZ", 0x33c000, 2, 2, 3, 0);
    }
    void builtInTable()
    {
        QFETCH(quint32, type);
        QFETCH(QString, name);
        QFETCH(quint64, flags);
        QFETCH(quint32, eclayout);
        QFETCH(quint32, fmlayout);
        QFETCH(int, trivialType);
        QFETCH(quint32, brand);
        const R7DeviceDescriptionCatalog catalog;
        QVERIFY(catalog.contains(Base + type));
        QVERIFY(!catalog.contains(type));
        const R7DeviceDescription d = catalog.value(Base + type);
        QCOMPARE(d.deviceType(), type);
        QCOMPARE(d.displayName(), name);
        QCOMPARE(d.flags(), flags);
        // The low byte must stay clear: 0x53d000 & 0xFF is 0, whereas 0x53d001 would fail here.
        QCOMPARE(d.flags() & 0xFF, quint64(0));
        QCOMPARE(d.eclayout(), eclayout);
        QCOMPARE(d.fmlayout(), fmlayout);
        QCOMPARE(d.trivialType(), trivialType);
        QCOMPARE(d.brand(), brand);
        QCOMPARE(d.isVirtual(), type == 200);
        QVERIFY(d.isOnline());
        QVERIFY(d.comment().isEmpty());
        QVERIFY(!d.key().validKey());
    }

    void onlyTheTableIsKnown()
    {
        const R7DeviceDescriptionCatalog catalog;
        int known = 0;
        // Scans past the highest listed type, 200, so the gaps (9 to 101, 111 to 199) are checked
        // too.
        for (quint64 type = 0; type <= 300; ++type) {
            if (catalog.contains(Base + type))
                ++known;
            QVERIFY(!catalog.contains(type));
        }
        // Types 0 to 8 give 9, 102 to 110 give 9 and 200 gives 1: 19 in all. A model added within
        // the scanned range needs this count raised as well as a row above.
        QCOMPARE(known, 19);
        QVERIFY(!catalog.contains(Base - 1));
        QVERIFY(!catalog.contains(Base + 0xFFFFFFFFULL));
    }

    void lookUpWithoutInserting()
    {
        R7DeviceDescriptionCatalog catalog;
        const quint64 unknown = 0x100000009ULL;
        const R7DeviceDescription d = catalog.value(unknown);
        QCOMPARE(d.flags(), quint64(0));
        // 0 is the default here, not a match. It is also a listed model's type, so the empty name
        // and isOnline() tell the two apart.
        QCOMPARE(d.deviceType(), 0u);
        QVERIFY(!d.isOnline());
        QVERIFY(d.displayName().isEmpty());
        // The catalog is not const, so this would catch a value() that inserts as device() does.
        QVERIFY(!catalog.contains(unknown));

        // device() inserts, as callers that want an entry expect.
        R7DeviceDescription &inserted = catalog.device(unknown);
        QCOMPARE(inserted.deviceType(), 0u);
        QVERIFY(catalog.contains(unknown));
        // Written through the returned reference, the name must show up in a later value():
        // device() hands out the stored entry, not a copy.
        inserted.setDisplayName(QStringLiteral("nowy"));
        QCOMPARE(catalog.value(unknown).displayName(), QStringLiteral("nowy"));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint64>("type");
        QTest::addColumn<QString>("label");
        // Spaces inside the names become no-break ones; the space before the bracket stays
        // ordinary, so a label can wrap only there.
        const QChar nbsp(0x00A0);
        QTest::newRow("known type") << "A B" << quint64(4)
                                    << QString::fromUtf8("A\u00A0B (Dorsa\u00A0Online\u00A01.01)");
        QTest::newRow("unknown type") << "A B" << quint64(9) << QStringLiteral("A%1B").arg(nbsp);
        QTest::newRow("virtual type") << "Kasa" << quint64(200) << QStringLiteral("Kasa (Q-TALLY%1RZ)").arg(nbsp);
        // Chained arg() calls would replace the %1 and %2 of the name itself; the expected text is
        // concatenated to avoid the same trap.
        QTest::newRow("placeholders in name") << "%1 %2" << quint64(107)
                                              << QStringLiteral("%1") + nbsp + QStringLiteral("%2 (Nivra)");
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(quint64, type);
        QFETCH(QString, label);
        const R7DeviceDescriptionCatalog catalog;
        // The type goes in bare, without Base: 4 yields the model that contains() knows as Base +
        // 4.
        QCOMPARE(catalog.formatDeviceString(name, type), label);
        QVERIFY(!catalog.contains(Base + 9));
    }

    void keysAndCopies()
    {
        R7DeviceDescriptionCatalog catalog;
        QVERIFY(!catalog.publicKey(QStringLiteral("travek")).validKey());

        R7DeviceDescriptionCatalog copy(catalog);
        // 5 without Base is a new key, not the model of type 5. Inserting it into the copy must
        // leave the source untouched.
        copy.device(5).setBrand(7);
        QVERIFY(!catalog.contains(5));
        QVERIFY(copy.contains(Base + 200));

        R7DeviceDescriptionCatalog moved(std::move(copy));
        QVERIFY(moved.contains(5));
        // Pins down that a move empties its source; a move that fell back to copying would leave
        // the table in both.
        QVERIFY(!copy.contains(Base + 200));
    }
};

QTEST_GUILESS_MAIN(DeviceCatalogTest)
#include "tst_devicecatalog.moc"
