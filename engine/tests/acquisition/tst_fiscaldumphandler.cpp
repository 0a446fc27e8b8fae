// The fiscal dump handler: what each pushed document adds to the model and to
// the chain records, the verification of keys, maker signatures, chains and
// 2048-bit signatures over intact and tampered virtual devices, the hash
// sources and tax-report readings, the header text, validity and copies, and
// the archive tracker that carries the handler.
#include "FiscalDumpRig.h"

#include "LogCapture.h"
#include "NameTables.h"
#include "R7KELArchiveTracker.h"

#include <R7ProtMemFile.h>
#include <R7fmRecordDaily.h>
#include <R7fmRecordKeyReplace.h>

#include <QtTest>

using namespace testkit;
using namespace fiscaldumptest;

// Exercises R7KELFiscalDumpHandler with documents from virtual devices, and with a few written
// byte by byte, and compares what it stores and reports with what the builder knows about them. A
// case feeds files in through pushPMFile or the rig's build, sorts the index where it is needed,
// calls verify and then reads errors, since the texts belong to the last verification. One
// standard device is built once and shared; the helpers look up its documents to name a tampering
// target and to compose the expected texts. Tampered variants start from the same specification,
// so a document found in the standard device must have the same volume and file number there.
Q_DECLARE_METATYPE(testkit::DeviceSpec)

namespace {

const DeviceBuilder &standardDevice()
{
    // Built on the first call and kept until the program ends, so the file pointers that the cases
    // take from it stay usable. It is const because the cases share it: a variant is made by
    // copying the specification, not by changing this device.
    static const DeviceBuilder device(DeviceBuilder::standardVirtual());
    return device;
}

// The n-th (0-based) document of a type in volume 1 of the standard device.
BuiltDocument nth(int type, bool cancelled, int n)
{
    for (const BuiltDocument &d : standardDevice().documents()) {
        // The countdown stands last in the condition, so short-circuiting lowers n only for a
        // document that matches the rest. With n = 1 the first match compares 1 with 0 and leaves
        // n at 0, and the second match is returned.
        if (d.volume == 1 && d.type == type && d.cancelled == cancelled && n-- == 0)
            return d;
    }
    // A request for a missing document ends the run here, rather than letting a blank document
    // slip into an expected text. The return below only completes the function.
    qFatal("no such document in the standard device");
    return {};
}

// The document of the standard device just below the file number, in the same chain.
BuiltDocument lowerInChain(const BuiltDocument &x)
{
    // The loop does not stop at a match but keeps the last one, which is the nearest lower
    // document only while documents() lists a chain in ascending file order. The volume plays no
    // part. For the first document of a chain the result is a default-constructed one.
    BuiltDocument found;
    for (const BuiltDocument &d : standardDevice().documents()) {
        if (d.chain == x.chain && d.fileNo < x.fileNo)
            found = d;
    }
    return found;
}

// Stops at the first match, so here too the nearest neighbour depends on the ascending order of
// documents(). The last document of a chain yields a default-constructed result.
BuiltDocument higherInChain(const BuiltDocument &x)
{
    for (const BuiltDocument &d : standardDevice().documents()) {
        if (d.chain == x.chain && d.fileNo > x.fileNo)
            return d;
    }
    return {};
}

QString rsaText(const BuiltDocument &d, const QString &code)
{
    // The expected line for a failed 2048-bit signature: entry path, display name of the type,
    // then the code. The code may also be a "{t of N}" mark, which verifyTable replaces once the
    // handler holds the signature.
    return QStringLiteral("Błąd podpisu RSA2048 pliku %1 (%2)  (Kod: %3)")
        .arg(d.entry, NameTables().displayName(d.type, true), code);
}

// The "no key" texts of every document of a volume that stage 4 examines.
QStringList noKeyTexts(const DeviceBuilder &device, int volume)
{
    // The texts come out in documents() order, and verifyTable compares whole lists, so the
    // handler has to report in that order too. Types 257 and 258 are left out whether cancelled or
    // not, as are documents without 't' and dropped ones.
    QStringList out;
    for (const BuiltDocument &d : device.documents()) {
        if (d.volume == volume && d.type != 257 && d.type != 258 && d.hasT && !d.dropped)
            out << rsaText(d, QStringLiteral("brak klucza dla pliku"));
    }
    return out;
}

QString keyText(int volume, const QString &code)
{
    // Address 0 is fixed because a key pushed as a key file is stored under it. A key announced by
    // a replacement document is stored under that document's file number instead, as
    // keyReplacementAnnouncesItsKey checks.
    return QStringLiteral("Klucz dla woluminu %1 i adresu 0 jest nieprawidłowy (Kod: %2)").arg(volume).arg(code);
}

DeviceSpec tampered(Tamper kind, const BuiltDocument &d)
{
    // The target is given by volume and file number, not by a pointer, because the device it will
    // be applied to is only built later, from this specification.
    DeviceSpec spec = DeviceBuilder::standardVirtual();
    spec.tampers = { TamperSwitch::document(kind, d.volume, d.fileNo) };
    return spec;
}

DeviceSpec onVolume(Tamper kind, int volume)
{
    DeviceSpec spec = DeviceBuilder::standardVirtual();
    spec.tampers = { TamperSwitch::onVolume(kind, volume) };
    return spec;
}

const R7fm::R7fmIdx *entryAt(const R7fm &fm, int address)
{
    // A linear scan that returns the first entry with this address, which for a pushed document is
    // its file number. The pointer leads into the model's own index, so use it before the index
    // changes. Null means that the document left no index entry, and pushTable relies on that.
    for (auto it = fm.cbegin(); it != fm.cend(); ++it) {
        if (int(it->address) == address)
            return &*it;
    }
    return nullptr;
}

} // namespace

class FiscalDumpHandlerTest : public QObject
{
    Q_OBJECT

private:
    // One catalogue serves all the cases, each of which makes its own handlers. As a member it
    // outlives the handlers that are given its address in the test functions.
    R7DeviceDescriptionCatalog m_catalog;

private slots:
    void verifyTable_data()
    {
        // A row holds the device, the error texts in the exact order expected, and the return
        // value of verify(). That value is true when errors were found: the rows with an empty
        // list expect false and the others expect true.
        QTest::addColumn<DeviceSpec>("spec");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("result");

        const DeviceSpec standard = DeviceBuilder::standardVirtual();
        QTest::newRow("intact") << standard << QStringList() << false;
        DeviceSpec blank = standard;
        // The blank has to make no difference to verification. The hash source of a non-fiscal
        // document leaves it out, as the rows of hashSources show: "ABC 12345678901" goes in as
        // "ABC12345678901".
        blank.uniq = QByteArrayLiteral("ABC 1234567890");
        QTest::newRow("uniq with a blank") << blank << QStringList() << false;
        DeviceSpec legacy = standard;
        legacy.legacyLittleEndian = true;
        QTest::newRow("legacy little-endian KEY.SIG") << legacy << QStringList() << false;
        DeviceSpec replacement = standard;
        // The 24 is a 0-based position in documents(), not a file number;
        // keyReplacementAnnouncesItsKey finds the same document with at(24).
        replacement.keyReplacementAt = 24; // in volume 1
        QTest::newRow("key replacement") << replacement << QStringList() << false;

        DeviceSpec gap = standard;
        // This tampering concerns the numbering of the daily reports, not one file, so it is set
        // for the whole device. The 3 in the expected text is a report number, unlike the file
        // numbers in the chain errors below.
        gap.tampers = { TamperSwitch::device(Tamper::DailyNumberGap) };
        QTest::newRow("DailyNumberGap")
            << gap
            << QStringList { QStringLiteral(
                   "Brak numeru 3 w łańcuchu numerów raportów dobowych (Kod: brak numeru kolejnego)") }
            << true;

        // The second receipt, index 1, is chosen because it has a neighbour on both sides of its
        // chain. The rows below tamper with it or with its successor, and the number in the error
        // need not be that of the changed document.
        const BuiltDocument receipt = nth(258, false, 1);
        const BuiltDocument nextReceipt = higherInChain(receipt);
        QTest::newRow("DropDocument")
            << tampered(Tamper::DropDocument, receipt)
            << QStringList { QStringLiteral("Brak pliku o numerze %1 w łańcuchu paragonów (Kod: brak dokumentu w zbiorze)")
                                 .arg(receipt.fileNo) }
            << true;
        // The error names the predecessor that the changed receipt asks for, 99999999, and not the
        // receipt itself. DropDocument gives the same text with the number of the removed file,
        // since its successor still points to it.
        QTest::newRow("PrevMissing")
            << tampered(Tamper::PrevMissing, nextReceipt)
            << QStringList { QStringLiteral(
                   "Brak pliku o numerze 99999999 w łańcuchu paragonów (Kod: brak dokumentu w zbiorze)") }
            << true;
        // The link hash is stored in the later document, so the error names that one, although its
        // predecessor is intact.
        QTest::newRow("WrongPrevSha")
            << tampered(Tamper::WrongPrevSha, nextReceipt)
            << QStringList { QStringLiteral("Podpis pliku o numerze %1 w łańcuchu paragonów niepoprawny (Kod: błąd "
                                            "zgodności podpisów SHA256)")
                                 .arg(nextReceipt.fileNo) }
            << true;
        // The changed receipt claims to start the chain, which leaves the one below it outside.
        // The error therefore names the lower neighbour and not the tampered document.
        QTest::newRow("ChainRestart")
            << tampered(Tamper::ChainRestart, nextReceipt)
            << QStringList { QStringLiteral(
                   "Plik o numerze %1 rozpoczyna ponownie łańcuch paragonów (Kod: dokument poza łancuchem)")
                                 .arg(lowerInChain(nextReceipt).fileNo) }
            << true;

        const BuiltDocument daily = nth(256, false, 1);
        const QString dailyWrong
            = QStringLiteral("Podpis pliku o numerze %1 w łańcuchu raportów dobowych niepoprawny (Kod: błąd podpisu SHA256)");
        // One wrong 'm' is reported twice: for the next report, which is linked to this one, and
        // for the report itself. The higher file number comes first, and swapping the two would
        // fail the list comparison.
        QTest::newRow("WrongM") << tampered(Tamper::WrongM, daily)
                                << QStringList { dailyWrong.arg(higherInChain(daily).fileNo), dailyWrong.arg(daily.fileNo) }
                                << true;
        QTest::newRow("JpkChanged") << tampered(Tamper::JpkChanged, daily)
                                    << QStringList { rsaText(daily, certificateFailureText(QByteArray(256, '\x01'))) } << true;
        const BuiltDocument nonFiscal = nth(259, false, 0);
        // The other key's signature may not even be a number below this key's
        // modulus: the code is what the device key says of the signature found.
        QTest::newRow("WrongT") << tampered(Tamper::WrongT, nonFiscal)
                                << QStringList { rsaText(nonFiscal, QStringLiteral("{t of %1}").arg(nonFiscal.fileNo)) }
                                << true;
        // Only the maker signature is expected to object. The neighbours in the receipt chain add
        // no error, and the 2048-bit stage does not examine receipts, so the text starts with the
        // bare path.
        QTest::newRow("FlipByteBeforeT")
            << tampered(Tamper::FlipByteBeforeT, receipt)
            << QStringList { QStringLiteral("%1 (Kod: %2)").arg(receipt.entry, makerFailureText()) } << true;

        // The key rows share one pattern: first the error about the volume's key, if there is a
        // key to judge, then a "no key" line for each examined document of that volume. A key that
        // fails its own check is not used for the documents either. NoKeyFiles has no key error
        // because there is nothing to check. Documents of the other volume stay out of the list,
        // as keys are held per volume.
        const int v = 0;
        const DeviceBuilder &device = standardDevice();
        QTest::newRow("NoKeyFiles") << onVolume(Tamper::NoKeyFiles, v) << noKeyTexts(device, v) << true;
        QTest::newRow("KeyDerNotCertificate")
            << onVolume(Tamper::KeyDerNotCertificate, v)
            << QStringList { keyText(v, QStringLiteral("błąd odczytu klucza")) } + noKeyTexts(device, v) << true;
        QTest::newRow("WrongKeySig") << onVolume(Tamper::WrongKeySig, v)
                                     << QStringList { keyText(v, makerFailureText()) } + noKeyTexts(device, v) << true;
        // The key is readable but is not the one the maker signed, so the code matches WrongKeySig
        // and not the reading error of KeyDerNotCertificate.
        QTest::newRow("ForeignKeyDer") << onVolume(Tamper::ForeignKeyDer, 1)
                                       << QStringList { keyText(1, makerFailureText()) } + noKeyTexts(device, 1)
                                       << true;
        QTest::newRow("NoKeySig") << onVolume(Tamper::NoKeySig, v)
                                  << QStringList { keyText(v, QStringLiteral("brak podpisu w pliku")) }
                + noKeyTexts(device, v)
                                  << true;
    }

    void verifyTable()
    {
        QFETCH(DeviceSpec, spec);
        QFETCH(QStringList, expected);
        QFETCH(bool, result);
        const DeviceBuilder device(spec);
        const auto handler = build(device, &m_catalog);
        // Fills in the "{t of N}" marks now that the handler holds the signatures; rows without a
        // mark pass through unchanged. The closing brace belongs to the pattern, so file 1 cannot
        // match inside the mark of file 12. The fetched list is a local copy, and the table row
        // keeps its mark.
        for (int i = 0; i < handler->chainSize(); ++i) {
            const R7KELFiscalDumpHandler::ChainInfo info = handler->chainAt(i);
            expected.replaceInStrings(QStringLiteral("{t of %1}").arg(info.thisNo), certificateFailureText(info.sig2048));
        }
        // verify() has to run first, because errors() returns what it collected.
        QCOMPARE(handler->verify(), result);
        QCOMPARE(handler->errors(), expected);
        // Tampering does not make the handler invalid: validity asks whether the index has
        // entries, not whether the signatures hold.
        QVERIFY(handler->isValid());
    }

    // The walk from a document to its predecessor must find the nearest
    // document with that number at or before it, whatever the types around it.
    void predecessorSearchFindsTheNearestEqualNumber()
    {
        // Set up by hand instead of through build, because each receipt has to go in twice. The
        // maker key and the uniq are needed for the maker signatures. No key files are pushed, and
        // that adds no error, since the 2048-bit stage passes over type 258.
        R7KELFiscalDumpHandler handler(&m_catalog);
        handler.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        handler.setMakerKey(testMakerKey());
        handler.setUniq(standardDevice().uniq());
        // Every receipt of the standard device, each pushed twice under its own
        // name: equal numbers sit next to each other in push order.
        for (const BuiltFile &file : standardDevice().files()) {
            // The outer loop runs over the files and so sets the push order; the inner one only
            // finds out whether a file is a receipt that is not cancelled. Both copies are pushed
            // before the next file, which puts equal numbers side by side.
            for (const BuiltDocument &d : standardDevice().documents()) {
                if (d.entry == file.name && d.type == 258 && !d.cancelled) {
                    QVERIFY(handler.pushPMFile(file.bytes, 1, file.time, file.name));
                    QVERIFY(handler.pushPMFile(file.bytes, 1, file.time, file.name));
                }
            }
        }
        handler.sortIndex();
        handler.verify();
        // Only the copy of the chain's first receipt stands out: it starts the chain again.
        QCOMPARE(handler.errors(),
                 QStringList { QStringLiteral(
                     "Plik o numerze %1 rozpoczyna ponownie łańcuch paragonów (Kod: dokument poza łancuchem)")
                                   .arg(nth(258, false, 0).fileNo) });
    }

    void pushTable_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("kind");       // index entry kind; -1: none
        QTest::addColumn<int>("saleKind");   // -1: no sale item
        QTest::addColumn<QString>("label");  // "Added …" in the log; empty: none
        QTest::newRow("fiscalisation") << 1 << false << 1 << -1 << QStringLiteral("FISCALIZE ");
        QTest::newRow("address") << 7 << false << 7 << -1 << QStringLiteral("ADDRESS ");
        QTest::newRow("currency") << 5 << false << 5 << -1 << QStringLiteral("CURRENCY ");
        QTest::newRow("VAT change") << 3 << false << 3 << -1 << QStringLiteral("VATCHANGE ");
        QTest::newRow("key replacement (TLS key)") << 15 << false << 15 << -1 << QStringLiteral("KEYREPLACE ");
        QTest::newRow("protected memory") << 11 << false << 11 << -1 << QStringLiteral("PROTMEMREPLACE ");
        QTest::newRow("power failure") << 18 << false << 18 << -1 << QStringLiteral("POWERFAIL ");
        QTest::newRow("read only") << 4 << false << 4 << -1 << QStringLiteral("READONLY ");
        // For the types above, the index kind equals the document type, but 256 is entered as kind
        // 0. That is why "no entry" is written as -1: a zero here is a real kind.
        QTest::newRow("daily report") << 256 << false << 0 << -1 << QStringLiteral("DAILY ");
        QTest::newRow("daily report B") << 256 << true << 0 << -1 << QStringLiteral("DAILY ");
        // Sales go to the sale items and not to the index. Type 258 gives kind 0, or 1 when
        // cancelled; type 257 gives 2, or 3 when cancelled.
        QTest::newRow("receipt") << 258 << false << -1 << 0 << QString();
        QTest::newRow("cancelled receipt") << 258 << true << -1 << 1 << QString();
        QTest::newRow("invoice") << 257 << false << -1 << 2 << QString();
        QTest::newRow("cancelled invoice") << 257 << true << -1 << 3 << QString();
        QTest::newRow("non-fiscal") << 259 << false << -1 << -1 << QString();
        QTest::newRow("header") << 261 << false << -1 << -1 << QString();
    }

    void pushTable()
    {
        QFETCH(int, type);
        QFETCH(bool, cancelled);
        QFETCH(int, kind);
        QFETCH(int, saleKind);
        QFETCH(QString, label);
        // Daily reports: "cancelled" picks the 'B' form (the second daily report).
        const BuiltDocument d = type == 256 ? nth(256, false, cancelled ? 1 : 0) : nth(type, cancelled, 0);
        const BuiltFile *file = nullptr;
        for (const BuiltFile &f : standardDevice().files()) {
            if (f.name == d.entry)
                file = &f;
        }
        QVERIFY(file);

        // A fresh handler receives exactly one document, so chainAt(0), the front sale item and
        // the index entry can only come from it.
        R7KELFiscalDumpHandler handler(&m_catalog);
        handler.setUniq(standardDevice().uniq());
        handler.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        // The capture has to exist before the push, because the "Added" line and the full chain
        // record are logged during it.
        LogCapture log(10);
        QVERIFY(handler.pushPMFile(file->bytes, d.volume, file->time, file->name));

        QCOMPARE(handler.chainSize(), 1);
        const R7KELFiscalDumpHandler::ChainInfo &info = handler.chainAt(0);
        QCOMPARE(info.thisNo, d.fileNo);
        QCOMPARE(info.volume, d.volume);
        QCOMPARE(info.type, d.type);
        QCOMPARE(info.path, d.entry);
        // Only types from 257 up can carry the cancelled mark. For events and daily reports the
        // chain record must say false, whatever the builder notes.
        QCOMPARE(info.cancelled, d.type >= 257 && d.cancelled);
        // A negative number in the built document means that it has none, and then there is
        // nothing to compare.
        if (d.fiscalOrDailyNumber >= 0)
            QCOMPARE(info.fiscalNo, d.fiscalOrDailyNumber);
        QCOMPARE(info.nonFiscalNo, d.nonFiscalNumber);
        // Outside a chain the handler must store -1, so that 0 or a leftover value is not taken
        // for a link to a predecessor.
        QCOMPARE(info.prevNo, d.chain == DocumentChain::None ? -1 : d.prevNo);
        // Sizes in bytes: 64 is a 512-bit signature and 32 is a SHA-256 value. A receipt that is
        // not cancelled has no hash for the 2048-bit signature, so that field must be empty and
        // not filled with zeros.
        QCOMPARE(info.sig512.size(), 64);
        QCOMPARE(info.thisSha.size(), d.hasM ? 32 : 0);
        QCOMPARE(info.sha4sig.size(), d.type == 258 && !d.cancelled ? 0 : 32);
        // The log line has the document's whole record; the handler keeps the
        // 't' signature only where verify() reads it (hash-linked chains and
        // the 2048-bit stage), everything else as pushed.
        R7ProtMemFile document;
        // The document is parsed again to rebuild the complete record, because the stored one may
        // lack its 't' signature. The logged line must equal this complete form.
        QVERIFY(document.parse(file->bytes, handler.device()));
        const R7KELFiscalDumpHandler::ChainInfo full
            = handler.chainInfo(document, file->bytes, d.volume, d.fileNo, file->name);
        QVERIFY(log.messages().contains(full.toString()));
        QCOMPARE(full.sig2048.size(), 256);
        const bool plainSale = (d.type == 257 || d.type == 258) && !d.cancelled;
        QCOMPARE(info.sig2048, plainSale ? QByteArray() : full.sig2048);
        // The signature is the one field allowed to differ. Copying the stored one into the
        // complete record lets a single text comparison cover the remaining fields that toString
        // prints.
        R7KELFiscalDumpHandler::ChainInfo kept = full;
        kept.sig2048 = info.sig2048;
        QCOMPARE(info.toString(), kept.toString());

        const R7fm::R7fmIdx *entry = entryAt(handler, d.fileNo);
        // Presence is checked in both directions: a type with kind -1 must leave no entry at all,
        // not merely one of another kind.
        QCOMPARE(entry != nullptr, kind >= 0);
        if (entry) {
            QCOMPARE(int(entry->type), kind);
            R7ProtMemFile parsed;
            parsed.parse(file->bytes, handler.device());
            // The expected value is cut to 16 bits just as the index stores it: document 70000
            // would appear as 4464.
            QCOMPARE(entry->number, quint16(type == 256 ? d.fiscalOrDailyNumber : parsed.number()));
            // Only a power failure, type 18, may have an entry without a record behind it.
            QVERIFY(type == 18 || entry->record);
        }
        QCOMPARE(handler.getSaleItems().size(), size_t(saleKind >= 0 ? 1 : 0));
        if (saleKind >= 0) {
            const R7fm::R7FMSaleItem &item = handler.getSaleItems().front();
            QCOMPARE(int(item.type), saleKind);
            // The sign is the first 20 hex digits of the document's SHA-256, which is its first 10
            // bytes.
            QCOMPARE(item.sign, QString::fromLatin1(info.thisSha.toHex().left(20)));
            // The amount is stored as packed decimal digits, so it has to be decoded before it can
            // be compared as a number.
            QVERIFY(R7ProtMemFile::Bcd2U64(item.value) > 0);
        }
        // contains() compares whole messages, so the trailing blank in the labels is part of the
        // match. When the label is empty, the lookup is for the bare "Added ".
        QCOMPARE(log.messages().contains(QStringLiteral("Added ") + label), !label.isEmpty());
    }

    // The index number of an event is the document number cut to 16 bits; for
    // a daily report it is the report number, with its record built for the
    // device's fiscal-memory layout.
    void dailyRecordFollowsTheDevice()
    {
        const auto handler = build(standardDevice(), &m_catalog);
        const BuiltDocument daily = nth(256, false, 0);
        const R7fm::R7fmIdx *entry = entryAt(*handler, daily.fileNo);
        QVERIFY(entry);
        // The index holds records through a shared base pointer. The cast gives null if the
        // handler built another kind of record, and the next check catches that before it is used.
        const auto record = std::dynamic_pointer_cast<R7fmRecordDaily>(entry->record);
        QVERIFY(record);
        QCOMPARE(record->receiptsCount(), quint16(12));
    }

    void cashierComesFromTheHighestFileNumber()
    {
        // Pushed in descending order: the last one pushed is the oldest.
        R7KELFiscalDumpHandler handler(&m_catalog);
        // These are the values a handler reports before any document has told it otherwise; reset
        // has to bring them back at the end.
        QCOMPARE(handler.cashier(), QStringLiteral("KIEROWNIK"));
        QCOMPARE(handler.registerId(), QStringLiteral("001"));
        const R7DeviceDescription device = m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200);
        handler.setDevice(device);
        const QVector<BuiltFile> &files = standardDevice().files();
        // Going backwards pushes the highest numbers first. A handler that simply kept the last
        // reading would end with the oldest cashier, so it has to compare file numbers. Key files
        // are skipped, as pushPMFile takes documents only.
        for (int i = files.size() - 1; i >= 0; --i) {
            if (files[i].name.endsWith(QLatin1String(".BIN")))
                handler.pushPMFile(files[i].bytes, volumeOf(files[i].name), files[i].time, files[i].name);
        }
        QCOMPARE(handler.highestFileNo(), 80);

        // Record 'A' of the newest document that has one, read by the device's
        // layout (or by a layout no device has, which reads no texts).
        const auto newestA = [&](const R7DeviceDescription &reader) {
            // Works out the expected texts independently of the handler. The number comes from the
            // name up to its first dot, so "00000012.BIN" gives 12. A file counts only if it
            // parses, has an 'A' record and exceeds the best number so far; starting at -1 lets
            // file 0 count as well.
            int best = -1;
            R7ProtMemFile::Record_A a;
            for (const BuiltFile &f : files) {
                R7ProtMemFile file;
                const int fileNo = QFileInfo(f.name).baseName().toInt();
                if (!f.name.endsWith(QLatin1String(".BIN")) || !file.parse(f.bytes, reader)
                    || !file.contains('A') || fileNo <= best)
                    continue;
                best = fileNo;
                a = file.getA(file.idxOf('A'));
            }
            return std::make_pair(a.cashier.trimmed(), a.registerId.trimmed());
        };
        const auto expected = newestA(device);
        // Guards the comparisons below: if the newest document gave an empty text or the default
        // cashier, they could pass without anything having been read.
        QVERIFY(!expected.first.isEmpty() && expected.first != QStringLiteral("KIEROWNIK"));
        QVERIFY(!expected.second.isEmpty());
        QCOMPARE(handler.cashier(), expected.first);
        QCOMPARE(handler.registerId(), expected.second);

        // A copy keeps them; a later description does not change what the
        // pushed documents said.
        R7KELFiscalDumpHandler copy(handler);
        R7DeviceDescription other = device;
        other.setEclayout(99);
        // Shows that the other layout really would read something else. Only then does an
        // unchanged cashier after setDevice prove that the texts were fixed at push time.
        QVERIFY(newestA(other) != expected);
        handler.setDevice(other);
        QCOMPARE(handler.cashier(), expected.first);
        QCOMPARE(handler.registerId(), expected.second);
        // The copy was made before this reset, so it must keep its texts while the original
        // returns to the defaults and becomes invalid.
        handler.reset();
        QCOMPARE(copy.cashier(), expected.first);
        QCOMPARE(copy.registerId(), expected.second);
        QCOMPARE(handler.cashier(), QStringLiteral("KIEROWNIK"));
        QCOMPARE(handler.registerId(), QStringLiteral("001"));
        QCOMPARE(handler.chainSize(), 0);
        QVERIFY(!handler.isValid());
    }

    void badInputIsRecordedNowhere_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Both rows announce a record too short to cover its own header. Zero has its own row
        // because a reader that steps forward by the stated length would never get past it.
        QTest::newRow("zero length") << QByteArray::fromHex("000000410000aabbcc");
        QTest::newRow("length below the header") << QByteArray::fromHex("000000410005aabbcc");
    }

    void badInputIsRecordedNowhere()
    {
        QFETCH(QByteArray, bytes);
        R7KELFiscalDumpHandler handler(&m_catalog);
        // The name carries the valid number 1, yet the highest file number has to stay 0: a
        // refused document may not leave even its number behind.
        QVERIFY(!handler.pushPMFile(bytes, 1, QDateTime(), QStringLiteral("1/EJ0/DOC/0/00/00/00000001.BIN")));
        QCOMPARE(handler.chainSize(), 0);
        QCOMPARE(handler.highestFileNo(), 0);
        QCOMPARE(handler.fmRecordsCount(), 0);
    }

    void nameThatIsNoNumberGivesFileNumberZero()
    {
        const BuiltDocument d = nth(259, false, 0);
        R7KELFiscalDumpHandler handler(&m_catalog);
        handler.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        LogCapture log(10);
        for (const BuiltFile &f : standardDevice().files()) {
            // The base name ends at the first dot, so "ABC.12.BIN" gives "ABC" and the 12 is not
            // used. The document is still accepted and filed under number 0, with a log line as
            // the only sign.
            if (f.name == d.entry)
                QVERIFY(handler.pushPMFile(f.bytes, 1, f.time, QStringLiteral("1/EJ0/DOC/0/00/00/ABC.12.BIN")));
        }
        QCOMPARE(handler.chainAt(0).thisNo, 0);
        QVERIFY(log.messages().contains(QStringLiteral("Could not convert name to integer: ABC")));
    }

    void documentWithoutMakerSignatureHashesTheWholeFile()
    {
        DeviceSpec spec = DeviceBuilder::standardVirtual();
        const BuiltDocument d = nth(259, false, 0);
        // Without the maker signature there is no 512-bit value to store, and the SHA-1 has to
        // cover the file to its last byte.
        spec.tampers = { TamperSwitch::document(Tamper::NoMakerSignature, d.volume, d.fileNo) };
        const DeviceBuilder device(spec);
        R7KELFiscalDumpHandler handler(&m_catalog);
        handler.setUniq(device.uniq());
        handler.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        for (const BuiltFile &f : device.files()) {
            if (f.name == d.entry) {
                QVERIFY(handler.pushPMFile(f.bytes, 1, f.time, f.name));
                // The hash input is the file, the uniq in Latin-1, one zero byte and the file
                // number as four big-endian bytes. File 80 would end in 00 00 00 50 (hex).
                // Changing the order or the byte order gives another hash.
                QByteArray number(4, '\0');
                qToBigEndian(quint32(d.fileNo), number.data());
                const QByteArray expected = QCryptographicHash::hash(
                    f.bytes + device.uniq().toLatin1() + QByteArray(1, '\0') + number, QCryptographicHash::Sha1);
                QCOMPARE(handler.chainAt(0).thisSha1, expected);
                QVERIFY(handler.chainAt(0).sig512.isEmpty());
            }
        }
    }

    void keyFileDefsMergeKeyAndSignature()
    {
        R7KELFiscalDumpHandler handler;
        // The last argument tells a key (true) from a signature (false). Both pushes for volume 3
        // have to land in one entry, and volume 4 makes a second, which gives the size of 2.
        handler.pushKeyFile("KEY", 3, true);
        handler.pushKeyFile("SIG", 3, false);
        handler.pushKeyFile("SIG4", 4, false);
        QCOMPARE(int(handler.keyFiles().size()), 2);
        const auto &entry = handler.keyFiles().entries().front();
        QCOMPARE(entry.volume, 3);
        QCOMPARE(entry.address, 0);
        QCOMPARE(entry.key, QByteArray("KEY"));
        QCOMPARE(entry.signature, QByteArray("SIG"));
        // A signature alone (volume 4) adds no key and no error.
        handler.verify();
        QCOMPARE(handler.errors(),
                 QStringList { QStringLiteral(
                     "Klucz dla woluminu 3 i adresu 0 jest nieprawidłowy (Kod: błąd odczytu klucza)") });
    }

    void keyReplacementAnnouncesItsKey()
    {
        DeviceSpec spec = DeviceBuilder::standardVirtual();
        spec.keyReplacementAt = 24;
        const DeviceBuilder device(spec);
        const auto handler = build(device, &m_catalog);
        const BuiltDocument &replacement = device.documents().at(24);
        bool found = false;
        // A key announced by a document is filed under that document's file number, which
        // separates it from the volume's first key at address 0. An entry with an empty key does
        // not count, since it could hold a signature alone.
        for (const auto &entry : handler->keyFiles().entries())
            found = found || (entry.volume == 1 && entry.address == replacement.fileNo && !entry.key.isEmpty());
        QVERIFY(found);
        // The standard device's type-15 document announces a TLS key, which signs nothing.
        const auto standard = build(standardDevice(), &m_catalog);
        for (const auto &entry : standard->keyFiles().entries())
            QCOMPARE(entry.address, 0);
        // Announcing a TLS key adds nothing to the key files, but the event itself must still
        // reach the index with its own record type.
        const R7fm::R7fmIdx *entry = entryAt(*standard, nth(15, false, 0).fileNo);
        QVERIFY(entry);
        QVERIFY(std::dynamic_pointer_cast<R7fmRecordKeyReplace>(entry->record));
    }

    void emptyHandlerFindsNothing()
    {
        R7KELFiscalDumpHandler handler(&m_catalog);
        // False means that no errors were found, not that the handler holds usable data: with an
        // empty index isValid() is false as well.
        QVERIFY(!handler.verify());
        QCOMPARE(handler.errors(), QStringList());
    }

    void header_data()
    {
        // The reference is the file number that the 'T' document points to. Headers exist under 5
        // and 9, so 5 is found, while 7 falls back to the last header, 9, and is logged.
        QTest::addColumn<quint32>("reference");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("warned");
        QTest::newRow("reference present") << 5u << QStringLiteral("five") << false;
        QTest::newRow("reference missing") << 7u << QStringLiteral("nine") << true;
    }

    void header()
    {
        QFETCH(quint32, reference);
        QFETCH(QString, expected);
        QFETCH(bool, warned);
        // Documents of only 'H' or 'T' records, written here byte by byte.
        const auto record = [](char code, const QByteArray &payload) { return journalRecord(quint16(code), payload); };
        const QByteArray ref = u32be(reference);
        R7KELFiscalDumpHandler handler(&m_catalog);
        QCOMPARE(handler.header(), QString());
        handler.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        // The file numbers come from the short names: "1/5.BIN" is file 5. The 'T' document is
        // pushed after both headers, as file 12.
        QVERIFY(handler.pushPMFile(record('H', "five"), 1, {}, QStringLiteral("1/5.BIN")));
        QVERIFY(handler.pushPMFile(record('H', "nine"), 1, {}, QStringLiteral("1/9.BIN")));
        QVERIFY(handler.pushPMFile(record('T', ref), 1, {}, QStringLiteral("1/12.BIN")));
        // Capturing starts only after the pushes, so the warning has to come from header() itself,
        // which looks up the reference when it is called.
        LogCapture log(10);
        QCOMPARE(handler.header(), expected);
        QCOMPARE(log.messages().contains(QStringLiteral("Expected header 7 not found. Using last: 9")), warned);
    }

    // Hand-made documents: a cancelled receipt without 's' hashes a zero
    // amount, a receipt that is not cancelled has no source, an invoice none
    // either, and an event document falls back to its bytes.
    void hashSources_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QString>("source"); // empty: no hash
        // 2024-03-04 07:30:01 UTC in seconds since 2000.
        const quint32 when = 762852601;
        // Fills the fields of the 'A' record that matter here: the kind, the cancelled mark, a
        // number, the time and a text with blanks. The 77 appears in none of the expected sources,
        // where the file number passed to getOnlineSigHash is used instead.
        const auto header = [&](quint8 kind, bool cancelled) {
            QByteArray a(153, '\0');
            a[0] = char(kind);
            a[1] = 1;
            a[2] = cancelled ? 1 : 0;
            a.replace(3, 4, u32be(77));
            a.replace(7, 4, u32be(when));
            a.replace(11, 14, QByteArray("AB 12 34\0\0\0\0\0\0"));
            return journalRecord('A', a);
        };
        QByteArray d(23, '\0');
        d[0] = 1;
        // The amount 1234 and the text "NR  0042" have fixed places in record 'D'. The text loses
        // its trailing blanks in the source but keeps the two inside.
        d.replace(5, 4, u32be(1234));
        d.replace(10, 10, QByteArray("NR  0042  "));
        // The source reads "NR  0042", then "AB1234" with its blanks removed, file number 42, the
        // zero amount "000" and the time with milliseconds. The 1234 from 'D' is not used for a
        // cancelled receipt.
        QTest::newRow("cancelled receipt without s")
            << header(1, true) + journalRecord('D', d) << true
            << QStringLiteral("NR  0042AB123442000") + QStringLiteral("2024-03-04T07:30:01.000Z");
        QTest::newRow("cancelled receipt without D and s")
            << header(1, true) << true << QStringLiteral("AB123442000") + QStringLiteral("2024-03-04T07:30:01.000Z");
        QTest::newRow("receipt") << header(1, false) + journalRecord('D', d) << false << QString();
        QTest::newRow("invoice") << header(2, true) + journalRecord('D', d) << true << QString();
        // A non-fiscal document uses other parts: "NR  0042", the uniq without its blank, the
        // amount 1234 from 'D', then the time. File number 42 is not among them. The JSON record
        // has to be present, as the next row gives no hash without it. The explicit length 3
        // covers the leading byte and the two braces.
        QTest::newRow("non-fiscal")
            << header(0, false) + journalRecord('D', d) + journalRecord(0xC2, QByteArray("\x01{}", 3)) << true
            << QStringLiteral("NR  0042ABC1234567890112342024-03-04T07:30:01.000Z");
        QTest::newRow("non-fiscal without JSON") << header(0, false) + journalRecord('D', d) << true << QString();
    }

    void hashSources()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, flag);
        QFETCH(QString, source);
        R7KELFiscalDumpHandler handler(&m_catalog);
        handler.setUniq(QStringLiteral("ABC 12345678901"));
        handler.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        R7ProtMemFile file;
        QVERIFY(file.parse(document, handler.device()));
        // The two results are separate. The flag is false for a receipt that is not cancelled, but
        // it can be true with an empty hash, as for the invoice, so a caller has to look at the
        // hash too.
        const std::pair<bool, QByteArray> hash = handler.getOnlineSigHash(file, 42);
        QCOMPARE(hash.first, flag);
        QCOMPARE(hash.second, source.isEmpty() ? QByteArray()
                                               : QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256));
    }

    // An event document that says "fiscalisation" without its record: a chain
    // record, no index entry.
    void fiscalisationWithoutItsRecord()
    {
        // The event is only its type byte 1, a four-byte time and two zero bytes, with no
        // fiscalisation record after it. The push still succeeds and the chain notes type 1, but
        // the index stays empty and the handler is not valid.
        QByteArray event;
        event += char(1);
        event += u32be(762852601);
        event += QByteArray(2, '\0');
        R7KELFiscalDumpHandler handler(&m_catalog);
        handler.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        QVERIFY(handler.pushPMFile(journalRecord(0x80, event), 1, {}, QStringLiteral("1/7.BIN")));
        QCOMPARE(handler.chainSize(), 1);
        QCOMPARE(handler.chainAt(0).type, 1);
        QCOMPARE(handler.fmRecordsCount(), 0);
        handler.sortIndex();
        QVERIFY(!handler.isValid());
    }

    void jpkReadings_data()
    {
        // Each result is a pair joined with a slash, so a lone "/" means that both halves are
        // empty.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("daily");
        QTest::addColumn<QString>("fiscal");
        QTest::newRow("rapDob in the second element")
            << QStringLiteral("{\"JPK\":{\"content\":[{\"x\":1},{\"rapDob\":{\"sprzedBrutto\":1234,\"podatekNal\":56}}]}}")
            << QStringLiteral("1234/56") << QStringLiteral("/");
        // The daily reading is all or nothing: without the tax the sales figure is dropped too.
        // The fiscal reading treats its halves separately, so a date given as a number is left out
        // while "AB" is kept.
        QTest::newRow("rapDob without tax") << QStringLiteral("{\"JPK\":{\"content\":[{\"rapDob\":{\"sprzedBrutto\":1}}]}}")
                                            << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("dataFisk as a number")
            << QStringLiteral("{\"JPK\":{\"content\":[{\"rapFisk\":{\"dataFisk\":20240304,\"sumaZm\":\"AB\"}}]}}")
            << QStringLiteral("/") << QStringLiteral("/AB");
        // The first element is a plain text and not an object; it has to be passed over without
        // ending the search.
        QTest::newRow("rapFisk") << QStringLiteral(
            "{\"JPK\":{\"content\":[\"text\",{\"rapFisk\":{\"dataFisk\":\"2024-03-04T07:30:01Z\",\"sumaZm\":\"AB\"}}]}}")
                                 << QStringLiteral("/") << QStringLiteral("2024-03-04T07:30:01Z/AB");
        QTest::newRow("content not an array") << QStringLiteral("{\"JPK\":{\"content\":{}}}") << QStringLiteral("/")
                                              << QStringLiteral("/");
        QTest::newRow("not JSON") << QStringLiteral("{nie json") << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("empty root") << QStringLiteral("{}") << QStringLiteral("/") << QStringLiteral("/");
    }

    void jpkReadings()
    {
        QFETCH(QString, json);
        QFETCH(QString, daily);
        QFETCH(QString, fiscal);
        const auto joined = [](const std::pair<QString, QString> &p) { return p.first + QLatin1Char('/') + p.second; };
        QCOMPARE(joined(R7KELFiscalDumpHandler::getJPKDaily(json)), daily);
        QCOMPARE(joined(R7KELFiscalDumpHandler::getJPKFiscal(json)), fiscal);
    }

    void jpkLogsWhatItRejects()
    {
        LogCapture log(10);
        // Both inputs give an empty result, so only the log tells an empty root from broken JSON.
        // The second message is compared by its beginning, because the parser's own wording
        // follows.
        QVERIFY(R7KELFiscalDumpHandler::getJPK(QStringLiteral("{}")).isEmpty());
        QVERIFY(R7KELFiscalDumpHandler::getJPK(QStringLiteral("[1")).isEmpty());
        const QStringList messages = log.messages();
        QVERIFY(messages.contains(QStringLiteral("Empty JSON root object!")));
        QVERIFY(std::any_of(messages.begin(), messages.end(),
                            [](const QString &m) { return m.startsWith(QLatin1String("Invalid json value: [1 err: ")); }));
    }

    // Valid exactly when the index holds an entry: a fresh handler, one after
    // reset and one with only receipts are not.
    void validity()
    {
        R7KELFiscalDumpHandler fresh(&m_catalog);
        QVERIFY(!fresh.isValid());

        R7KELFiscalDumpHandler receipts(&m_catalog);
        receipts.setDevice(m_catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
        for (const BuiltFile &f : standardDevice().files()) {
            for (const BuiltDocument &d : standardDevice().documents()) {
                if (d.entry == f.name && d.type == 258)
                    receipts.pushPMFile(f.bytes, d.volume, f.time, f.name);
            }
        }
        // Receipts fill the sale items but not the index. Checking that the sale items are not
        // empty shows that the documents did arrive and that the handler is invalid for want of
        // index entries.
        receipts.sortIndex();
        QVERIFY(!receipts.getSaleItems().empty());
        QVERIFY(!receipts.isValid());

        const auto built = build(standardDevice(), &m_catalog);
        QVERIFY(built->isValid());
        R7KELArchiveTracker tracker;
        QVERIFY(!tracker.handler().isValid());
        tracker.handler() = *built;
        QVERIFY(tracker.handler().isValid());
        const R7KELArchiveTracker copy = tracker;
        QVERIFY(copy.handler().isValid());
        QCOMPARE(copy.handler().chainSize(), built->chainSize());
        // Resetting the tracker leaves the handler it carries as it was. Only a reset of the
        // handler itself empties the index, as the last two lines of this case show.
        tracker.reset();
        QVERIFY(tracker.handler().isValid());
        built->reset();
        QVERIFY(!built->isValid());
    }

    void copiesAndPlainModel()
    {
        auto built = build(standardDevice(), &m_catalog);
        // verify() runs before the copy is made, so that the copied errors are those of a finished
        // verification.
        built->verify();
        R7KELFiscalDumpHandler copy(*built);
        QCOMPARE(copy.cashier(), built->cashier());
        QCOMPARE(copy.header(), built->header());
        QCOMPARE(copy.fmRecordsCount(), built->fmRecordsCount());
        QCOMPARE(copy.errors(), built->errors());
        QCOMPARE(copy.chainSize(), built->chainSize());
        QVERIFY(!copy.media().empty());
        QCOMPARE(copy.volumes(), (std::set<int> { 0, 1 }));

        // The caller owns the returned model, hence the unique_ptr. It is a plain R7fm that has to
        // match the handler in record count, sale items and device type.
        std::unique_ptr<R7fm> model(built->toFiscalMemory());
        QVERIFY(model->isValid());
        QCOMPARE(model->fmRecordsCount(), built->fmRecordsCount());
        QCOMPARE(model->getSaleItems().size(), built->getSaleItems().size());
        QCOMPARE(model->getThisDevice().deviceType(), 200u);
        // The rebuilt model starts with the fiscalisation.
        QVERIFY(model->fiscalized());
        // The formatting codes that start with '&' stay in the text exactly as they were printed
        // into the header; header() does not strip them.
        QCOMPARE(built->header(), QStringLiteral("&c&b&1Sklep \"Pod Lipą\"&1&b\n&c&5ul. Piotrkowska&5 &61&6\n"
                                                 "&c&290-001&2 &3Łódź&3\n&cNIP 525-234-40-78"));
    }

    // Copies share their chain records until one of them changes: a document
    // pushed into a copy, and the copy's chain sorted again by verify(), leave
    // the other handler's records and verdict as they were.
    void copiesKeepTheirOwnChain()
    {
        const auto built = build(standardDevice(), &m_catalog);
        // Turns the chain into texts, so that the snapshot cannot change along with the handler's
        // own records.
        const auto records = [](const R7KELFiscalDumpHandler &handler) {
            QStringList texts;
            for (int i = 0; i < handler.chainSize(); ++i)
                texts << handler.chainAt(i).toString();
            return texts;
        };
        const bool result = built->verify();
        const QStringList errors = built->errors();
        const QStringList before = records(*built);
        QVERIFY(before.size() > 2);

        R7KELFiscalDumpHandler copy(*built);
        QCOMPARE(records(copy), before);
        // The first document goes into the copy a second time and lands at the end of its chain.
        // The sort inside verify() then has to move it forward, which would show in the original
        // if the records were still shared.
        const BuiltDocument first = standardDevice().documents().front();
        for (const BuiltFile &f : standardDevice().files()) {
            if (f.name == first.entry)
                QVERIFY(copy.pushPMFile(f.bytes, first.volume, f.time, f.name));
        }
        copy.verify();
        QCOMPARE(copy.chainSize(), before.size() + 1);
        // Equal neighbours are allowed, because the document pushed twice has the same number both
        // times.
        for (int i = 1; i < copy.chainSize(); ++i)
            QVERIFY(copy.chainAt(i - 1).thisNo <= copy.chainAt(i).thisNo);
        QCOMPARE(copy.chainAt(copy.chainSize() - 1).thisNo, built->chainAt(built->chainSize() - 1).thisNo);
        QCOMPARE(records(*built), before);
        // A second verification has to give the same list, not the old errors with new ones added.
        QCOMPARE(built->verify(), result);
        QCOMPARE(built->errors(), errors);

        // Covers assignment as well as copy construction: emptying the target must leave the
        // source with its extra document.
        R7KELFiscalDumpHandler assigned;
        assigned = copy;
        assigned.reset();
        QCOMPARE(assigned.chainSize(), 0);
        QCOMPARE(copy.chainSize(), before.size() + 1);
    }
};

// Runs with a core application, as nothing here needs a window system. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(FiscalDumpHandlerTest)
#include "tst_fiscaldumphandler.moc"
