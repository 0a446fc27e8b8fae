// Test-only helper for the scripted checks with outside tools (openssl, jq,
// python3) and for writing fuzz seeds. Not part of the product.
//
//   fmtesttool certdat OUT le|be erased|slot TYPE:DER...  CERT.DAT from DER files
//   fmtesttool cutcerts CERTDAT OUTDIR                    every certificate as OUTDIR/<offset>.der
//   fmtesttool testkitcert OUT                            a testkit TEST ONLY device certificate (DER)
//   fmtesttool memory OUTDIR                              an FmBuilder memory: the FMEM files and model.json
//   fmtesttool seeds CORPUSDIR                            seeds of the fiscal-memory fuzz targets
//   fmtesttool dailyjson LAYOUT FLAGS FILE                a daily report body read and printed as JSON

#include "R7DeviceDescriptionCatalog.h"
#include "R7fm.h"
#include "R7fmCertificatesDatabase.h"
#include "R7fmRecordDaily.h"

#include "FmFiles.h"
#include "Files.h"
#include "crypto.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace testkit;

namespace {

// Exit code 2 stands for bad arguments or unusable input; commands return 1 when a file could not
// be written.
int fail(const char *message)
{
    std::fprintf(stderr, "fmtesttool: %s\n", message);
    return 2;
}

bool write(const QString &path, const QByteArray &bytes)
{
    if (!writeWholeFile(path, bytes)) {
        std::fprintf(stderr, "fmtesttool: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// For example, "certdat OUT le slot 1:a.der 2:b.der" writes the entry for a.der, a bare 0xFF
// header and the entry for b.der. With "erased" the entries follow each other directly and the
// erased stretch comes last.
int certDat(const QStringList &args)
{
    if (args.size() < 4)
        return fail("certdat OUT le|be erased|slot TYPE:DER...");
    // Only the exact word "be" selects the other byte order, and only "slot" the header in
    // between; any other word falls back to "le" or "erased".
    CertDatWriter writer(args[1] == QLatin1String("be"));
    const bool slotBetween = args[2] == QLatin1String("slot");
    for (int i = 3; i < args.size(); ++i) {
        // The path is everything after the first colon, so it may contain colons itself.
        const QByteArray der = readWholeFile(args[i].section(QLatin1Char(':'), 1));
        if (der.isEmpty())
            return fail("cannot read a certificate");
        // The first certificate is args[3], so no slot precedes it: three certificates get two
        // slots.
        if (slotBetween && i > 3)
            writer.header(0xFF, 0x12345678);
        // The type is narrowed to one byte, so 256 becomes 0, as does text that is not a number.
        writer.entry(quint8(args[i].section(QLatin1Char(':'), 0, 0).toUInt()), der);
    }
    if (!slotBetween)
        writer.erased(40);
    return write(args[0], writer.bytes()) ? 0 : 1;
}

// The map's key, a certificate's offset, becomes the file name, and its value holds the type and
// the DER bytes. One line with offset, type and size is printed after each successful write, so on
// a failure the output lists exactly the files completed before it.
int cutCerts(const QStringList &args)
{
    if (args.size() != 2)
        return fail("cutcerts CERTDAT OUTDIR");
    R7fmCertificatesDatabase db;
    db.parseCertificates(readWholeFile(args[0]));
    const auto &map = db.getCertificates();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!write(QStringLiteral("%1/%2.der").arg(args[1]).arg(it.key()), it->second))
            return 1;
        std::printf("%u %d %d\n", it.key(), int(it->first), int(it->second.size()));
    }
    return 0;
}

// Ten days of a layout-1 device with a few events, sales and an entry at a high address.
FmBuilder sampleMemory()
{
    // The same device number, layout and flags appear in the device table of seeds().
    FmBuilder b(104, 1, 0x3d000);
    FmFiscalization f;
    f.nip = "5250001009";
    f.vat = { 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF };
    // The certificate has to be added first, because the fiscalization body stores the offset that
    // certificate() returns.
    f.jsonOffset = b.certificate(1, makeCertificate(TestKey::DeviceA));
    b.fiscalization(86400, f);
    for (quint16 day = 1; day <= 10; ++day) {
        FmDaily d;
        // The remainders vary the days: 4 and 8 have no receipts, 3, 6 and 9 have an invoice, and
        // only day 3 has a voided receipt. The total grows daily regardless.
        d.receipts = quint16(day % 4);
        d.receiptsVoided = day == 3 ? 1 : 0;
        d.invoices = day % 3 == 0 ? 1 : 0;
        d.total = 1000 * day;
        // Within each day the sales run from 01:00 (3600) to 20:00 (72000) and the report follows
        // at 22:00 (79200). The extra event of day 5 comes 800 seconds later, so the times keep
        // rising in the order of the calls.
        d.startSale = quint32(86400 * day + 3600);
        d.endSale = quint32(86400 * day + 72000);
        b.daily(quint32(86400 * day + 79200), day, d);
        if (day == 5)
            b.event(quint32(86400 * day + 80000), 14, fmDateChangeBody(1, 2));
    }
    b.event(0xFFFFFFF0u, 22, QByteArray(), 0xFFFF);
    return b;
}

// The model is built from the same bytes that go into the files, so model.json describes exactly
// the memory beside it. A change to one of the inputs must reach both the constructor and the
// matching write.
int memory(const QStringList &args)
{
    if (args.size() != 1)
        return fail("memory OUTDIR");
    const FmBuilder b = sampleMemory();
    const QString dir = args[0];
    // A separate copy of the index is extended, because the builder is const. From here on use
    // recidx, not b.recIdx(), or the files and the model would differ by one entry.
    QByteArray recidx = b.recIdx();
    // One more entry of a type without a body, at the address 0x80000000.
    recidx += fmRecIdx({ { 999999, 77, 0x80000000u, 26 } });
    R7DeviceDescriptionCatalog catalog;
    R7fm fm(recidx, b.recData(), b.certDat(), b.ecrData(), &catalog);
    // Sales must be added before toJson() is called below, otherwise the model would lack them.
    fm.addSale(b.saleDat());
    // The chain stops at the first failed write, leaving the files written before it in place.
    const bool ok = write(dir + QStringLiteral("/RECIDX.DAT"), recidx) && write(dir + QStringLiteral("/RECDATA.DAT"), b.recData())
        && write(dir + QStringLiteral("/CERT.DAT"), b.certDat()) && write(dir + QStringLiteral("/ECR_DATA.DAT"), b.ecrData())
        && write(dir + QStringLiteral("/SALE.DAT"), b.saleDat())
        && write(dir + QStringLiteral("/model.json"), QJsonDocument(fm.toJson()).toJson(QJsonDocument::Indented));
    return ok ? 0 : 1;
}

// Builds one fuzz input from several blobs: an 18-byte head with nine big-endian 16-bit lengths,
// then the blobs back to back. A 300-byte blob is announced as 01 2C. Absent blobs get length 0.
QByteArray lengthPrefixed(const QVector<QByteArray> &blobs)
{
    QByteArray out;
    // Nine lengths; the last blob takes what is left, so its length is not read.
    for (int i = 0; i < 9; ++i) {
        const int n = i < blobs.size() ? int(blobs[i].size()) : 0;
        // Only the low 16 bits of the length are kept, so a blob whose length matters must stay
        // below 65536 bytes.
        out.append(char(n >> 8)).append(char(n & 0xFF));
    }
    for (const QByteArray &blob : blobs)
        out.append(blob);
    return out;
}

// Each seed goes to CORPUSDIR/<target>/<name>. The sample day d and fiscalization f are shared by
// the single record bodies and the whole memories further down, so changing them alters both
// groups.
int seeds(const QStringList &args)
{
    if (args.size() != 1)
        return fail("seeds CORPUSDIR");
    const QString root = args[0];
    bool ok = true;
    const auto put = [&](const char *target, const QString &name, const QByteArray &bytes) {
        // write() stands before "&& ok" so that one failure does not keep the remaining seeds from
        // being written; the failure still shows in the exit code.
        ok = write(QStringLiteral("%1/%2/%3").arg(root, QLatin1String(target), name), bytes) && ok;
    };

    // Record bodies: the first byte chooses the class (see fuzz/FmRecordKinds.h).
    FmDaily d;
    d.receipts = 3;
    d.total = 12345;
    d.totalizers[0] = -100;
    d.sign = "sig";
    FmFiscalization f;
    f.nip = "1234567890";
    f.name = FmText::raw(QByteArray::fromHex("5A61BFF3B3E62067EA9C6CB9206A619FF1"));
    f.vat = { 0x2300, 0x0800, 0, 0, 0xEEEE, 0xFFFF, 0xFFFF };
    // A body's position in this list is its class selector, so inserting one in the middle shifts
    // the selector of every body after it. New kinds belong at the end, in step with the fuzz
    // target.
    const QVector<QByteArray> bodies = {
        QByteArray::fromHex("504C4E"), fmStringBody("config", 100), fmStringBody("https://u.invalid", 140),
        fmStringBody(FmText::raw("ABCDEFGHIJKLMNOPQRST"), 20), fmByteBody(1), fmByteBody(2), fmUpdateFailedBody(0xFFFFFFFF),
        QByteArray::fromHex("00010002"), fmProtMemChangeBody(7, 9), QByteArray::fromHex("0000010001"),
        fmDateChangeBody(60, 0xFFFFFFFF), fmFirmwareUpdateBody("1.0", QByteArray(32, '\xAB')),
        fmAddressBody({ "00-950", "Łódź", "Łódź 1", "Piotrkowska", "1", "2" }), fmPtuBody({ 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF }),
        fmFiscalizationBody(f), fmDailyBody(d, 0, 0), fmDailyBody(d, 1, 0x3d000), fmDailyBody(d, 1, 0x1008000),
        fmDailyBody(d, 1, 0x80000), fmDailyBody(d, 1, 0x1000000), fmDailyBody(d, 2, 0),
    };
    // Every body is written whole and cut to half, which gives the fuzzer a start on truncated
    // input. The selector byte is added after the cut, so even the short form reaches the right
    // class; a 3-byte body keeps 1 byte.
    for (int k = 0; k < bodies.size(); ++k) {
        put("fuzz_fmrecords", QStringLiteral("kind%1").arg(k, 2, 10, QLatin1Char('0')), QByteArray(1, char(k)) + bodies[k]);
        put("fuzz_fmrecords", QStringLiteral("kind%1-short").arg(k, 2, 10, QLatin1Char('0')),
            QByteArray(1, char(k)) + bodies[k].left(bodies[k].size() / 2));
    }

    // Record JSON.
    for (int k = 0; k < 3; ++k) {
        // The values sit on the edges of integer types: 18446744073709551615 is the largest 64-bit
        // number, 4294967296 is one more than 32 bits hold, and 2147483647 is the largest int.
        // Others have the wrong form, such as "zz" among the rates. The loop bound must match the
        // number of texts.
        const QByteArray json[] = {
            R"({"type":0,"class":"63bb5019","start_sale":"18446744073709551615","end_sale":"1","flags":"16777216","layout":1,"totalizers":[{"total_receipts":"000000012345"}]})",
            R"({"type":3,"class":"b4b29d80","ptu":["2300","800","zz","0"],"maxlen":2147483647,"value":"x"})",
            R"({"type":1,"class":"2634a730","ptu":[],"tls_offset":-1,"name":"Zażółć","before":"0","after":"x","cause":"4294967296"})",
        };
        put("fuzz_fmrecordjson", QStringLiteral("record%1.json").arg(k), json[k]);
    }

    // CERT.DAT.
    const QByteArray der = makeCertificate(TestKey::DeviceA);
    put("fuzz_fmcertdat", QStringLiteral("le-erased"), CertDatWriter(false).entry(0, der).entry(1, QByteArray(30, 'x')).erased(40).bytes());
    put("fuzz_fmcertdat", QStringLiteral("be-slot"), CertDatWriter(true).entry(1, der).header(0xFF, 7).entry(9, QByteArray(3, 'y')).bytes());
    // The damaged file ends in two bare headers with no certificate bytes behind them.
    put("fuzz_fmcertdat", QStringLiteral("damaged"), CertDatWriter(false).entry(0, QByteArray(10, 'z')).header(2, 3).header(2, 999).bytes());

    // Whole memories for devices 0, 104 and 200.
    const struct
    {
        quint32 id, layout;
        quint64 flags;
    } devices[] = { { 0, 0, 0 }, { 104, 1, 0x3d000 }, { 200, 2, 0 } };
    // Builds a small memory per device, with two daily reports and a few events between them.
    for (const auto &device : devices) {
        FmBuilder b(device.id, device.layout, device.flags);
        // f is reused, so its offset must be replaced for each builder before fiscalization() and
        // the key replacement event take it.
        f.jsonOffset = b.certificate(1, QByteArray(20, 'c'));
        b.fiscalization(100, f).daily(200, 1, d).event(300, 15, fmKeyReplaceBody(f.jsonOffset, 1)).event(310, 26).event(320, 201).daily(400, 2, d);
        const QByteArray tickets[] = { fmTmDayRep({ { 1, 2, 0, 2 }, { 3, 4, 0xFFFFFFFF, 1 } }), fmTmRedGrp({ { 1, "Ulga" } }),
            fmTmReduct({ { 2, 250, "Student", 1 } }), fmTmSale({ { 1, 100, 1 }, { 2, 200, 0 } }) };
        // All nine blobs are given here, in the order index, records, certificates, device data,
        // sales and four ticket tables. The order is part of the input format, as the lengths
        // carry no names.
        put("fuzz_fmmodel", QStringLiteral("device%1").arg(device.id),
            lengthPrefixed({ b.recIdx(), b.recData(), b.certDat(), b.ecrData(), b.saleDat(), tickets[0], tickets[1], tickets[2], tickets[3] }));
        // Device 104 alone also supplies a JSON model, made by the library's own writer, so that
        // target starts from a complete document.
        if (device.id == 104) {
            R7DeviceDescriptionCatalog catalog;
            R7fm fm(b.recIdx(), b.recData(), b.certDat(), b.ecrData(), &catalog);
            fm.addSale(b.saleDat());
            put("fuzz_fmjson", QStringLiteral("model104.json"), QJsonDocument(fm.toJson()).toJson(QJsonDocument::Compact));
        }
    }
    // Just four blobs are given: an index, 400 zero bytes, no certificates and a device
    // description naming 104. The other five lengths are written as 0.
    put("fuzz_fmmodel", QStringLiteral("handmade"),
        lengthPrefixed({ QByteArray::fromHex("0000003C00010000000000FFFFFFFFFFFF8000000003"), QByteArray(400, '\0'), QByteArray(),
            QByteArray("{\"ECR_DATA\":{\"Map_id\":\"104\"}}") }));
    // Mixes dates given as string and as number, a record number above 16 bits (70000), the
    // smallest int as an address, an unknown class and a sale entry without a value.
    put("fuzz_fmjson", QStringLiteral("edge.json"),
        R"({"records":[{"date":"18446744073709551615","type":0,"number":70000,"address":-2147483648,"details":{"class":"63bb5019","type":0,"start_sale":"1","end_sale":"2","receipts":1}},{"date":86400,"type":1,"number":1,"address":1,"details":{"class":"nope"}}],"sale":[{"type":0,"sign":"AB","value":"000000012345"},{"type":1,"sign":"CD"}]})");
    return ok ? 0 : 1;
}

} // namespace

// Takes the command off the list, so each handler sees its own arguments from index 0.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    // removeFirst() must not be called on an empty list; without arguments the command is empty
    // and ends at "unknown command".
    if (!args.isEmpty())
        args.removeFirst();
    if (command == QLatin1String("certdat"))
        return certDat(args);
    if (command == QLatin1String("cutcerts"))
        return cutCerts(args);
    // The count is tested first, so args[0] is touched only when it exists; && binds tighter than
    // the conditional.
    if (command == QLatin1String("testkitcert"))
        return args.size() == 1 && write(args[0], makeCertificate(TestKey::DeviceA)) ? 0 : 1;
    if (command == QLatin1String("memory"))
        return memory(args);
    // With a wrong number of arguments this branch is passed over and the command ends as unknown.
    if (command == QLatin1String("dailyjson") && args.size() == 3) {
        QByteArray body = readWholeFile(args[2]);
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        // Both numbers are decimal here: flags 0x3d000 must be given as 249856, since text with a
        // 0x prefix converts to 0.
        R7fmRecordDaily daily(static_cast<R7DeviceDescription::layoutTypes>(args[0].toUInt()), args[1].toULongLong());
        buffer >> daily;
        // Leftover bytes mean that layout and flags do not fit the body, so no JSON is printed for
        // them.
        if (!buffer.atEnd())
            return fail("the reader left bytes unread");
        std::printf("%s\n", QJsonDocument(daily.toJson()).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
    if (command == QLatin1String("seeds"))
        return seeds(args);
    return fail("unknown command");
}
