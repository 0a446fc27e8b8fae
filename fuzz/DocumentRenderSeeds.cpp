// Writes the seed corpora of the document renderer's fuzz targets: every
// canonical document of every layout, the renderer tests' fixture records and
// one document per record family of every layout, each behind the target's
// six choice bytes.
//   document_render_seeds <corpus folder of fuzz_document_renderer> <corpus folder of fuzz_text_markup>
#include "CanonicalDocuments.h"
#include "JournalDocumentWriter.h"
#include "JournalReferenceRecords.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "RecordFamilies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Succeeds only when the whole array was accepted. Opening for writing truncates, so a second run
// replaces a seed of the same name.
bool write(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each call uses a new writer, so the result holds just this record; the fixtures join several
// such results with + to make longer documents.
QByteArray record(quint16 code, const QByteArray &payload)
{
    testkit::JournalDocumentWriter writer;
    writer.record(code, payload);
    return writer.bytes();
}

// Packs the kind, parameters and data into the payload of one 'b' record. Neither the parameters
// nor the data are checked here, so a fixture can pass any combination, such as empty data.
QByteArray barcode(qint8 kind, std::vector<quint8> params, const QByteArray &data)
{
    testkit::sale::Recb r;
    r.kind = kind;
    r.params = std::move(params);
    r.data = data;
    return record('b', testkit::sale::payload(r));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: document_render_seeds <renderer corpus> <markup corpus>\n");
        return 2;
    }
    const QString documents = QString::fromLocal8Bit(argv[1]);
    const QString markup = QString::fromLocal8Bit(argv[2]);
    // The results are not looked at: a folder that cannot be made shows up as failed writes and
    // exit code 1.
    QDir().mkpath(documents);
    QDir().mkpath(markup);
    // Collected with &=, which still evaluates its right side after a failure, so one bad file
    // does not stop the rest from being written.
    bool ok = true;
    // A first byte of 0 to 2 gives that layout in the renderer target, which takes it modulo 3,
    // and leaves the bits for the flag preset at zero.
    for (int layout = 0; layout <= 2; ++layout) {
        for (int type : testkit::canonicalDocumentTypes()) {
            for (int variant = 0; variant < testkit::canonicalDocumentVariants(type); ++variant) {
                // Choice bytes: layout, no flags; graphics on; number 5; no
                // handler bits; no highlight.
                const QByteArray head = QByteArray(1, char(layout)) + QByteArray(1, '\0') + QByteArray(1, '\x05')
                                        + QByteArray(2, '\0') + QByteArray(1, '\xFF');
                // Type, layout and variant all go into the name, so no two documents of this loop
                // overwrite each other.
                ok &= write(documents, QStringLiteral("canonical-%1-%2-%3").arg(type).arg(layout).arg(variant),
                            head + testkit::canonicalDocument(type, layout, variant).bytes);
            }
        }
    }
    namespace summary = testkit::summary;
    // Kept apart from the letters after it because a hex escape takes in every hex digit that
    // follows: "\x1bdX" would be read as \x1bd and X.
    const QByteArray esc("\x1b");
    const struct
    {
        // Becomes the file name, read as Latin-1, so it must be unique among the fixtures and
        // plain ASCII.
        const char *name;
        QByteArray body;
    } fixtures[] = {
        {"printed-lines", record(0x0A, summary::line(QStringLiteral("&c&bSKLEP&b")))
                              + record(0x0A, summary::lineBytes(esc + "W" + "SZEROKI" + esc + "H" + esc + "dX"))
                              + record(0x0A, summary::line(QStringLiteral("A&&B &q &5 &H")))},
        {"picture-bits", record('I', summary::image(0, 16, 8, 0, QByteArray(16, '\xF0')))},
        {"picture-too-wide", record('I', summary::image(0, 4097, 1, 0, QByteArray(513, '\xFF')))},
        {"picture-huge", record('I', summary::image(0, 0xFFFFFFFF, 0xFFFFFFFF, 0, QByteArray(4, '\xFF')))},
        {"picture-junk-file", record('Z', summary::graphics(QByteArray(64, '\x17')))},
        {"header-text", record('H', summary::freeText(QStringLiteral("&1Firma&1\r\nul. Długa 1\n\n&b&3NIP&3&b")))},
        {"header-references", record('T', summary::headerReference(0)) + record('T', summary::headerReference(7))
                                  + record('T', summary::headerReference(4242))},
        {"picture-references", record('i', summary::pictureReference(0, 5)) + record('i', summary::pictureReference(0, 99999))},
        {"barcode-code128", barcode(0, {}, "TEST-12345")},
        {"barcode-aztec", barcode(1, {2, 1, 0}, "Aztec")},
        {"barcode-qr-hex", barcode(2, {2, 1, 1}, "48656C6C6F21")},
        {"barcode-pdf417", barcode(3, {2, 2, 0, 4, 3, 0}, "PDF417 dane")},
        {"barcode-datamatrix", barcode(4, {2, 0}, "DM-1")},
        {"barcode-sized", barcode(5, {}, "FV/12/2024")},
        {"barcode-ean13", barcode(6, {}, "590123412345")},
        {"barcode-empty", barcode(0, {}, QByteArray())},
        {"lottery", record(0xC3, summary::lotteryCode(QStringLiteral("ABCD1234XYZ")))},
        {"fiscal-report", record(0x80, summary::event(5, 800000000, 41)) + record(0x0A, summary::line(QStringLiteral("x")))},
    };
    for (const auto &f : fixtures) {
        // The length 6 must be given: without it the array would end at the first zero byte, which
        // here is the very first one, and the document would lose its head.
        ok &= write(documents, QString::fromLatin1(f.name), QByteArray("\x00\x00\x05\x00\x00\xFF", 6) + f.body);
        // The same body with first byte 2, which the target takes as layout 2 on a virtual device,
        // and with bit 0 of the second byte set, which turns graphics off.
        ok &= write(documents, QString::fromLatin1(f.name) + QStringLiteral("-nographics-layout2"),
                    QByteArray("\x02\x01\x05\x00\x00\xFF", 6) + f.body);
    }
    // Record families: plain, then with every handler bit, work mode 3 and
    // the second record highlighted.
    for (int layout = 0; layout <= 2; ++layout) {
        // The families are asked for per layout, so the bytes of a family are built for the layout
        // that the head then selects.
        for (const testkit::FamilyDocument &family : testkit::recordFamilyDocuments(layout)) {
            const QString name = QStringLiteral("family-%1-layout%2").arg(family.name).arg(layout);
            // The layout byte is followed by five fixed ones, which again need their length
            // because they start with a zero.
            ok &= write(documents, name, QByteArray(1, char(layout)) + QByteArray("\x00\x05\x00\x00\xFF", 5) + family.bytes);
            // 0x06 gives (6 >> 1) & 3 = 3 as the work mode and leaves graphics on. 0xFF and 0x07
            // join to 0x07FF, the eleven low bits, one for each handler bit of the target. The
            // final 1 is a record index counted from zero.
            ok &= write(documents, name + QStringLiteral("-flags"),
                        QByteArray(1, char(layout)) + QByteArray("\x06\x05\xFF\x07\x01", 5) + family.bytes);
        }
    }
    // These go to the markup folder as they stand, without the six-byte head of the renderer
    // seeds.
    const struct
    {
        const char *name;
        // Joined from separate literals where needed, since "\x01AB" would be read as a single hex
        // escape.
        QByteArray text;
    } lines[] = {
        {"bold-word", QByteArray("\x10") + "&bSUMA&b"},
        {"esc-wide", QByteArray("\x90") + esc + "WX"},
        {"tall-extra", QByteArray("\x91") + esc + "H" + esc + "dX"},
        {"h-quirk", QByteArray("\x90") + "&bA&HB A&&HB"},
        {"unknown-and-digit", QByteArray("\x18") + "&q &5 && &"},
        {"fields", QByteArray("\x00") + "&1AB&1&3&b C &b&3\r\n&7x&7"},
        {"esc-end", QByteArray("\x01") + "AB" + esc},
        {"wrapped", QByteArray("\x01") + QByteArray(100, 'A')},
        {"centre", QByteArray("\x03") + "&cX\nY"},
    };
    for (const auto &l : lines)
        ok &= write(markup, QString::fromLatin1(l.name), l.text);
    // Exit code 1 means at least one seed was not written in full; 2 is kept for a wrong call.
    return ok ? 0 : 1;
}
