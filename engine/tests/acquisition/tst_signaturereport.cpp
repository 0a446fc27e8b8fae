// The signature report: per chosen document its kind, entry, number and the
// stored 't' and 'm' payloads in hex, unreadable references listed at the
// end, and an archive that does not open writing nothing.
#include "VerifierRig.h"

#include "NameTables.h"
#include "SignatureReport.h"

#include <R7KELReportParams.h>
#include <R7StringFormatter.h>

#include <QTest>

using namespace testkit;
using namespace verifiertest;

namespace {

// Column count that the line helpers below fill up to. Text longer than this is kept whole, since
// Qt's justify functions cut nothing unless told to.
constexpr int kWidth = 50;
// The formatter's empty line.
const QString kEmpty = QStringLiteral(" ");

// Pads on the left only, and an odd remainder is rounded down: the 27-character heading gets (50 -
// 27) / 2 = 11 blanks and no trailing ones. The max keeps the count from going negative for long
// text.
QString centred(const QString &text)
{
    return QString(std::max(0, (kWidth - int(text.size())) / 2), QLatin1Char(' ')) + text;
}

// The indent counts towards the width, so 10 blanks and 40 hex digits fill a line exactly.
QString padded(const QString &text, int indent = 0)
{
    return (QString(indent, QLatin1Char(' ')) + text).leftJustified(kWidth);
}

// The right part is justified within what the left one leaves free: after a left part of 34
// characters, "Numer: ---" (10) gets 6 blanks before it. If both together exceed the width they
// touch, with nothing cut.
QString leftRight(const QString &left, const QString &right)
{
    return left + right.rightJustified(kWidth - int(left.size()));
}

// The payload's upper-case hex in pieces of 40, each behind 10 blanks.
QStringList hexBlock(const QString &label, const QByteArray &payload)
{
    QStringList lines { label };
    const QString hex = QString::fromLatin1(payload.toHex().toUpper());
    // 32 bytes give 64 digits, so lines of 40 and 24; 256 bytes give 512, so 12 full lines and one
    // of 32. The label itself stays unpadded.
    for (int i = 0; i < hex.size(); i += 40)
        lines << padded(hex.mid(i, 40), 10);
    return lines;
}

// Builds a six-byte header, two zero bytes, the code and the length, both big-endian, then the
// payload. The length includes the header: the 32-byte 'm' record states 38 (0x0026). It must fit
// 16 bits, so a payload may have at most 65529 bytes.
QByteArray record(quint16 code, const QByteArray &payload)
{
    QByteArray r(6, '\0');
    qToBigEndian(code, r.data() + 2);
    qToBigEndian(quint16(6 + payload.size()), r.data() + 4);
    return r + payload;
}

} // namespace

class SignatureReportTest : public QObject
{
    Q_OBJECT
    // Built once: signing a whole device is the slow part of this test.
    std::unique_ptr<DeviceBuilder> m_device;

private slots:
    // Qt Test calls this before the first test; the tests then only read the device through a
    // const reference.
    void initTestCase() { m_device = std::make_unique<DeviceBuilder>(DeviceBuilder::standardPhysical()); }

    void report()
    {
        const DeviceBuilder &device = *m_device;
        const BuiltDocument &signedDocument = device.documents().at(25);
        QByteArray signedBytes;
        // If no file carries the entry's name, signedBytes stays empty.
        for (const BuiltFile &file : device.files()) {
            if (file.name == signedDocument.entry)
                signedBytes = file.bytes;
        }
        // Hand-made documents without a number: an 'm' record only, a 't'
        // record only, and neither (a text record alone).
        const QString mOnly = documentEntryName(1, 900);
        const QString tOnly = documentEntryName(1, 901);
        // The trailing underscore is needed because "unsigned" is a C++ keyword.
        const QString unsigned_ = documentEntryName(1, 902);
        const QByteArray m = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
        QByteArray tHandMade(256, '\0');
        // Runs from FF down to 00 with each byte value once, so a lost, repeated or swapped piece
        // of the hex dump shows.
        for (int i = 0; i < tHandMade.size(); ++i)
            tHandMade[i] = char(255 - i);
        ZipOptions options;
        options.extraEntries = { { mOnly, record(0x6D, m) },
                                 { tOnly, record(0x74, tHandMade) },
                                 { unsigned_, record(0x51, QByteArrayLiteral("TEKST")) } };
        QTemporaryDir root;
        const QString folder = device.writeDeviceFolder(root.path(), options);
        // Not among the extra entries above, so the report has a reference it cannot load.
        const QString missing = documentEntryName(1, 777);

        R7KELReportParams params;
        params.deviceFolder = folder;
        params.uniqueNumber = device.uniq();
        params.deviceDescription =
            R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(device.deviceType()));
        params.documents = { { QString(), signedDocument.entry }, { QString(), mOnly }, { QString(), tOnly },
                             { QString(), unsigned_ },          { QString(), missing } };
        R7StringFormatter out;
        SignatureReport report;
        // An unreadable document does not fail the report: the result is still 0, and the
        // reference appears in the closing error section.
        QCOMPARE(report.generateReport(&params, &out), 0);

        const NameTables names;
        QStringList expected { centred(QStringLiteral("------PODPISY PLIKÓW-------")), kEmpty,
                               padded(QStringLiteral("Rodzaj: %1").arg(names.typeName(signedDocument.type, false))),
                               leftRight(QStringLiteral("Plik: %1").arg(signedDocument.entry),
                                         QStringLiteral("Numer: %1").arg(signedDocument.nonFiscalNumber)) };
        const QByteArray t = recordPayload(signedBytes, 0x74);
        // A 2048-bit signature is 256 bytes. The check stops the test before an empty or wrong
        // payload could become the expected text.
        QCOMPARE(t.size(), 256);
        expected << hexBlock(QStringLiteral("RSA2048:"), t)
                 << hexBlock(QStringLiteral("SHA256:"), recordPayload(signedBytes, 0x6D));
        // The hand-made documents are expected under the name of type 0, with dashes for the
        // number, and only the payload they hold gets a block.
        expected << kEmpty << padded(QStringLiteral("Rodzaj: %1").arg(names.typeName(0, false)))
                 << leftRight(QStringLiteral("Plik: %1").arg(mOnly), QStringLiteral("Numer: ---"))
                 << hexBlock(QStringLiteral("SHA256:"), m);
        expected << kEmpty << padded(QStringLiteral("Rodzaj: %1").arg(names.typeName(0, false)))
                 << leftRight(QStringLiteral("Plik: %1").arg(tOnly), QStringLiteral("Numer: ---"))
                 << hexBlock(QStringLiteral("RSA2048:"), tHandMade);
        expected << kEmpty << padded(QStringLiteral("Rodzaj: %1").arg(names.typeName(0, false)))
                 << leftRight(QStringLiteral("Plik: %1").arg(unsigned_), QStringLiteral("Numer: ---"))
                 << centred(QStringLiteral("*** Dokument nie ma podpisów.***"));
        expected << kEmpty << centred(QStringLiteral("--------BŁĘDY--------"))
                 << QStringLiteral("Pominięto pliki z powodu problemów") << QStringLiteral("z ich załadowaniem:")
                 << missing << kEmpty << centred(QStringLiteral("--------KONIEC--------"));
        // Comparing the whole list also catches extra lines and a changed order.
        QCOMPARE(out.lines(), expected);
        QCOMPARE(report.title(), QStringLiteral("SYGNATURY PLIKÓW"));
        QCOMPARE(report.subtitle(), QStringLiteral("Numer unikatowy: %1").arg(device.uniq()));
    }

    // Nothing chosen: the heading, an empty line and the closing line.
    void emptySelection()
    {
        const DeviceBuilder &device = *m_device;
        QTemporaryDir root;
        R7KELReportParams params;
        params.deviceFolder = device.writeDeviceFolder(root.path());
        params.uniqueNumber = device.uniq();
        R7StringFormatter out;
        SignatureReport report;
        QCOMPARE(report.generateReport(&params, &out), 0);
        QCOMPARE(out.lines(), QStringList({ centred(QStringLiteral("------PODPISY PLIKÓW-------")), kEmpty,
                                            centred(QStringLiteral("--------KONIEC--------")) }));
        // No error section and no error text: an empty selection counts as success.
        QVERIFY(report.errorText().isEmpty());
    }

    void archiveMissing()
    {
        // The fresh folder holds no "cache" file, which is the path the error text must name.
        QTemporaryDir root;
        R7KELReportParams params;
        params.deviceFolder = root.path();
        R7StringFormatter out;
        SignatureReport report;
        QCOMPARE(report.generateReport(&params, &out), 1);
        QVERIFY(out.lines().isEmpty());
        QCOMPARE(report.errorText(),
                 QStringLiteral("Nie można otworzyć pliku archiwum danych: %1").arg(root.path() + QStringLiteral("/cache")));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SignatureReportTest)
#include "tst_signaturereport.moc"
