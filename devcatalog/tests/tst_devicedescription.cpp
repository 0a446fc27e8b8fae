// A device description is a plain value: the constructor's one invariant,
// independent setters, and copies and moves that keep the key.
#include "R7DeviceDescription.h"
#include "crypto.h"

#include <QtTest>

using testkit::TestKey;

// Covers what the constructor derives, what the setters leave alone, and whether a key survives
// copying and moving in working order.
class DeviceDescriptionTest : public QObject
{
    Q_OBJECT
private slots:
    void defaultIsEmpty()
    {
        const R7DeviceDescription d;
        QCOMPARE(d.flags(), quint64(0));
        QCOMPARE(d.deviceType(), 0u);
        QCOMPARE(d.eclayout(), 0u);
        QCOMPARE(d.fmlayout(), 0u);
        QVERIFY(!d.isOnline());
        QVERIFY(!d.isVirtual());
        QCOMPARE(d.trivialType(), 0);
        QCOMPARE(d.getTrivialTypeAsInt(), 0);
        QCOMPARE(d.brand(), 0u);
        QVERIFY(d.comment().isEmpty());
        QVERIFY(d.displayName().isEmpty());
        QVERIFY(!d.key().validKey());
    }

    // The rows 2/0 and 0/2 settle which layout decides: only an fmlayout of 2 makes a device
    // virtual, whatever the eclayout.
    void virtualFollowsFiscalMemoryLayout_data()
    {
        QTest::addColumn<quint32>("eclayout");
        QTest::addColumn<quint32>("fmlayout");
        QTest::addColumn<bool>("isVirtual");
        QTest::newRow("0/0") << 0u << 0u << false;
        QTest::newRow("2/1") << 2u << 1u << false;
        QTest::newRow("2/0") << 2u << 0u << false;
        QTest::newRow("0/2") << 0u << 2u << true;
        QTest::newRow("2/2") << 2u << 2u << true;
    }
    void virtualFollowsFiscalMemoryLayout()
    {
        QFETCH(quint32, eclayout);
        QFETCH(quint32, fmlayout);
        QFETCH(bool, isVirtual);
        // Flags, type and name are the same in every row, so a changed isVirtual() can come only
        // from the layouts.
        const R7DeviceDescription d(0x33c000, 200, eclayout, fmlayout, true, 3, QStringLiteral("c"),
                                    QStringLiteral("Q-TALLY RZ"), 1);
        QCOMPARE(d.isVirtual(), isVirtual);
        QCOMPARE(d.eclayout(), eclayout);
        QCOMPARE(d.fmlayout(), fmlayout);
        QCOMPARE(d.flags(), quint64(0x33c000));
        QCOMPARE(d.deviceType(), 200u);
        QVERIFY(d.isOnline());
        QCOMPARE(d.trivialType(), 3);
        QCOMPARE(d.comment(), QStringLiteral("c"));
        QCOMPARE(d.displayName(), QStringLiteral("Q-TALLY RZ"));
        QCOMPARE(d.brand(), 1u);
        QVERIFY(!d.key().validKey());
        QCOMPARE(R7DeviceDescription::layoutTypes(d.fmlayout()), R7DeviceDescription::layoutTypes(fmlayout));
    }

    // Only the constructor derives isVirtual from fmlayout. After construction the two move
    // separately, so code that changes one must set the other itself if they are to agree.
    void settersKeepNoInvariant()
    {
        R7DeviceDescription d;
        d.setFmlayout(2);
        QVERIFY(!d.isVirtual());
        d.setIsVirtual(true);
        QCOMPARE(d.fmlayout(), 2u);
        // Back to 0, a layout the constructor would treat as not virtual, yet the flag set by hand
        // stays.
        d.setFmlayout(0);
        QVERIFY(d.isVirtual());
        d.setTrivialType(3);
        QCOMPARE(d.getTrivialTypeAsInt(), 3);
    }

    void copiesAndMovesKeepEveryField()
    {
        R7DeviceDescription original(0x53d000, 108, 1, 1, true, 3, QStringLiteral("uwagi"),
                                     QStringLiteral("Ostrel PZ Online 1.01"), 0);
        original.setKey(PublicKey(testkit::modulusHex(TestKey::Maker0), testkit::exponentHex(TestKey::Maker0)));
        // signDigest() and verifySHASign() both work on this SHA-1 digest, not on the text.
        const QByteArray digest = QCryptographicHash::hash("dokument", QCryptographicHash::Sha1);
        const QByteArray signature = testkit::signDigest(TestKey::Maker0, QCryptographicHash::Sha1, digest);

        // A failing QCOMPARE returns from the lambda only: the failure is recorded, but the test
        // goes on to the next same() call.
        const auto same = [&](const R7DeviceDescription &d) {
            QCOMPARE(d.flags(), original.flags());
            QCOMPARE(d.deviceType(), original.deviceType());
            QCOMPARE(d.eclayout(), original.eclayout());
            QCOMPARE(d.fmlayout(), original.fmlayout());
            QCOMPARE(d.isOnline(), original.isOnline());
            QCOMPARE(d.isVirtual(), original.isVirtual());
            QCOMPARE(d.trivialType(), original.trivialType());
            QCOMPARE(d.brand(), original.brand());
            QCOMPARE(d.comment(), original.comment());
            QCOMPARE(d.displayName(), original.displayName());
            // The key included: it verifies like the original's.
            PublicKey key = d.key();
            // 1 means the signature verified. Using the key proves more than validKey() would: its
            // modulus and exponent both came through.
            QCOMPARE(key.verifySHASign(digest, signature), 1);
        };
        R7DeviceDescription copy(original);
        same(copy);
        R7DeviceDescription assigned;
        assigned = original;
        same(assigned);
        // The copy, not the original, is moved from, and its result feeds the move assignment
        // below. The original stays intact as the reference for same().
        R7DeviceDescription moved(std::move(copy));
        same(moved);
        R7DeviceDescription moveAssigned;
        moveAssigned = std::move(moved);
        same(moveAssigned);
        // Checked last, once copies have been made and moved from: none of that may have taken the
        // original's key away.
        PublicKey originalKey = original.key();
        QCOMPARE(originalKey.verifySHASign(digest, signature), 1);
    }
};

QTEST_GUILESS_MAIN(DeviceDescriptionTest)
#include "tst_devicedescription.moc"
