// Whole signed devices: deterministic, every document type present, the file
// layouts and archives as promised, and every variant and fault switch
// confirmed by an independent reader (testkit/tools/check_device.py, python
// and the openssl CLI).
#include "DeviceBuilder.h"
#include "Files.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace testkit;

// Lets a DeviceSpec travel through a test data column and QFETCH. The macro has to stand at global
// scope, outside any namespace.
Q_DECLARE_METATYPE(testkit::DeviceSpec)

namespace {

// Short form for the expected entry names below. doc(1, 31) is the entry whose lower-case form
// zipOptionsShapeTheArchive expects as 1/ej0/doc/0/00/00/00000031.bin.
QString doc(int volume, int number)
{
    return documentEntryName(volume, quint32(number));
}

// The records of a document file: code and payload, in file order.
QVector<QPair<quint16, QByteArray>> recordsOf(const QByteArray &bytes)
{
    // Each record starts with a six-byte header, of which bytes 2 and 3 hold the code and bytes 4
    // and 5 the length, both big-endian. Fewer than six bytes at the end are ignored.
    QVector<QPair<quint16, QByteArray>> out;
    for (int at = 0; at + 6 <= bytes.size();) {
        const quint16 code = quint16((quint8(bytes[at + 2]) << 8) | quint8(bytes[at + 3]));
        // The length counts the header too: bytes 00 0A mean 10, so four bytes of payload follow.
        const int length = (quint8(bytes[at + 4]) << 8) | quint8(bytes[at + 5]);
        // A length below the header size cannot be stepped over; zero would keep the loop on the
        // same record for ever.
        if (length < 6)
            break;
        out.append({ code, bytes.mid(at + 6, length - 6) });
        at += length;
    }
    return out;
}

// One character for each record, so positions and counts in the text match those in the file.
// Codes outside the printable ASCII range, such as 0xD1, become a dot.
QString codesOf(const QVector<QPair<quint16, QByteArray>> &records)
{
    QString out;
    for (const auto &r : records)
        out += r.first >= 0x21 && r.first < 0x7F ? QChar(r.first) : QChar('.');
    return out;
}

// "check entry" of every failed check, as the independent checker reports
// them, for each device; one run of the checker per set of options.
QVector<QSet<QString>> failedChecks(const QVector<const DeviceBuilder *> &devices, const QStringList &options)
{
    // The directory is removed when the function returns, so the script has to finish before that.
    QTemporaryDir dir;
    QStringList zips;
    for (int i = 0; i < devices.size(); ++i) {
        zips << dir.filePath(QStringLiteral("%1.zip").arg(i));
        // Problems with the run itself are returned as a failure of every device. An empty set
        // would pass for a clean result in the tests that expect no failures.
        if (!devices[i]->writeCacheZip(zips.last()))
            return QVector<QSet<QString>>(devices.size(), { QStringLiteral("not written") });
    }
    QProcess script;
    script.start(QStringLiteral("python3"), QStringList { sourceDir() + QStringLiteral("/testkit/tools/check_device.py"),
                                                          QStringLiteral("--engine"), QStringLiteral("python") }
                                                + options + zips);
    // Allows ten minutes, as one run covers a whole group of devices. Failed checks have to arrive
    // as output lines with exit code 0; any other code is taken as the script itself failing.
    if (!script.waitForFinished(600000) || script.exitCode() != 0)
        return QVector<QSet<QString>>(devices.size(),
                                      { QStringLiteral("script failed: ") + QString::fromLocal8Bit(script.readAllStandardError()) });
    QVector<QSet<QString>> out(devices.size());
    // A lone device needs no heading in the output, so its lines count from the start. With
    // several devices, lines before the first heading belong to none and are skipped.
    int current = devices.size() == 1 ? 0 : -1;
    for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
        // A heading repeats the zip path given on the command line, and its position in zips is
        // the device's index. An unknown path gives -1, which drops the lines below it.
        if (line.startsWith("== "))
            current = zips.indexOf(QString::fromLocal8Bit(line.mid(3)));
        else if (line.startsWith("FAIL ") && current >= 0)
            out[current].insert(QString::fromLatin1(line.mid(5)));
    }
    // The text kept after "FAIL " is the check's name, a blank and the entry, which is the form
    // entries() builds for the expected side.
    return out;
}

// One device to build and what the checker should report for it. The name is both the test row's
// name and the key of the result, so it must be unique within a list; an empty failures set means
// a clean device.
struct CheckRow
{
    QString name;
    DeviceSpec spec;
    QStringList options;
    QSet<QString> failures;
};

// The failures of every row, found with one checker run per set of options.
QMap<QString, QSet<QString>> checkAll(const QVector<CheckRow> &rows)
{
    // Starting the script once per device would be slow, so rows are grouped by their options and
    // each group is checked in one run.
    QMap<QString, QSet<QString>> out;
    QMap<QString, QVector<int>> byOptions;
    // Joining the options gives the grouping key: rows without options share the empty key, and
    // those with --legacy form a group of their own.
    for (int i = 0; i < rows.size(); ++i)
        byOptions[rows[i].options.join(QLatin1Char(' '))].append(i);
    for (const QVector<int> &group : byOptions) {
        // The devices list holds plain pointers while this vector still grows. With unique_ptr the
        // builders stay at their address when the vector reallocates, and they live until the
        // group has been checked.
        std::vector<std::unique_ptr<DeviceBuilder>> built;
        QVector<const DeviceBuilder *> devices;
        for (int i : group) {
            built.push_back(std::make_unique<DeviceBuilder>(rows[i].spec));
            devices.append(built.back().get());
        }
        // Every row of a group has the same options, so those of the first one stand for all.
        const QVector<QSet<QString>> results = failedChecks(devices, rows[group.first()].options);
        // Results come back in the order of the group, so k links a result to its row.
        for (int k = 0; k < group.size(); ++k)
            out.insert(rows[group[k]].name, results.value(k));
    }
    return out;
}

// A QSet has no fixed order. Sorted lists compare reliably and make a readable message when they
// differ.
QStringList sorted(const QSet<QString> &set)
{
    QStringList l = set.values();
    l.sort();
    return l;
}

// Builds expected failures in the checker's own wording; sets for several checks are joined with +
// in tamperRows.
QSet<QString> entries(const QString &check, const QStringList &names)
{
    QSet<QString> out;
    for (const QString &name : names)
        out.insert(check + QLatin1Char(' ') + name);
    return out;
}

// Both ends are included: docsOfVolume(1, 25, 80) gives 56 names.
QStringList docsOfVolume(int volume, int first, int last)
{
    QStringList out;
    for (int n = first; n <= last; ++n)
        out << doc(volume, n);
    return out;
}

// Takes the spec by value, so the base device stays unchanged and can serve for the next row.
DeviceSpec with(DeviceSpec spec, const TamperSwitch &tamper)
{
    spec.tampers.append(tamper);
    return spec;
}

} // namespace

// Qt Test calls the private slots in order of declaration, and a slot ending in _data fills the
// table for the slot of the same name. Some tests look at the built files in memory, while others
// hand archives to unzip, python or the checker script, so these programs must be installed.
class DeviceBuilderTest : public QObject
{
    Q_OBJECT
private slots:
    void sameBytesEveryTime();
    void everyDocumentTypeIsPresent_data();
    void everyDocumentTypeIsPresent();
    void receiptsPrintLikeADevice();
    void layoutsHoldTheirFiles();
    void archivesPassTheZipTools();
    void zipOptionsShapeTheArchive();
    void variantsVerifyClean_data();
    void variantsVerifyClean();
    void eachTamperBreaksOnlyItsCheck_data();
    void eachTamperBreaksOnlyItsCheck();
    void largeModeIsSignedAndThreadIndependent();
};

// Two builders made apart from the same spec have to agree on order, names, contents and times,
// for the physical and the virtual device.
void DeviceBuilderTest::sameBytesEveryTime()
{
    for (const DeviceSpec &spec : { DeviceBuilder::standardPhysical(), DeviceBuilder::standardVirtual() }) {
        const DeviceBuilder a(spec);
        const DeviceBuilder b(spec);
        QCOMPARE(a.files().size(), b.files().size());
        for (int i = 0; i < a.files().size(); ++i) {
            QCOMPARE(a.files()[i].name, b.files()[i].name);
            QCOMPARE(a.files()[i].bytes, b.files()[i].bytes);
            QCOMPARE(a.files()[i].time, b.files()[i].time);
            // The DOS time of a zip entry counts in steps of two seconds and cannot hold an odd
            // one. A reader that ignores the more exact time stamp therefore shows up by being a
            // second off.
            QCOMPARE(a.files()[i].time.time().second() % 2, 1);
        }
    }
}

void DeviceBuilderTest::everyDocumentTypeIsPresent_data()
{
    QTest::addColumn<DeviceSpec>("spec");
    QTest::newRow("physical") << DeviceBuilder::standardPhysical();
    QTest::newRow("virtual") << DeviceBuilder::standardVirtual();
}

// Compares whole sets, so an unexpected document type fails the test just as a missing one does.
void DeviceBuilderTest::everyDocumentTypeIsPresent()
{
    QFETCH(DeviceSpec, spec);
    const DeviceBuilder device(spec);
    QSet<int> types;
    QSet<int> cancelledTypes;
    for (const BuiltDocument &d : device.documents()) {
        types.insert(d.type);
        if (d.cancelled)
            cancelledTypes.insert(d.type);
    }
    // These ten and the 27 added by the loop make 37 types.
    QSet<int> expected { 100, 103, 143, 256, 257, 258, 259, 260, 261, 262 };
    for (int t = 1; t <= 27; ++t)
        expected.insert(t);
    QCOMPARE(types, expected);
    QCOMPARE(cancelledTypes, (QSet<int> { 257, 258 }));
    // Counts the documents of all volumes together; the spec's volumes and the numbers used in the
    // tamper rows hang on this total.
    QCOMPARE(device.documents().size(), 80);
    // 'p' and 'B' daily reports, 'o' or 0xD1 by flavour, 'I' and 'Z' graphics.
    const QMap<QString, QByteArray> tree = device.tree(CacheLayout);
    // A report is counted once for each of the two codes it contains, however often the record
    // occurs, and one holding both adds to both counters.
    int p = 0, b = 0;
    for (const BuiltDocument &d : device.documents()) {
        if (d.type != 256)
            continue;
        const QString codes = codesOf(recordsOf(tree.value(d.entry)));
        p += codes.contains(QLatin1Char('p'));
        b += codes.contains(QLatin1Char('B'));
    }
    QVERIFY(p >= 2 && b >= 2);
}

// What the checks of the lists and the viewer rely on: receipts printed in a
// device's order (header text and logo, number and title, lines and their
// discounts, VAT summary and total, payments, footer, barcode, signatures),
// marked fiscal, with 1 to 12 lines in at least three VAT rates, every
// payment form, three cashiers and every barcode kind.
void DeviceBuilderTest::receiptsPrintLikeADevice()
{
    // Collects what the receipts use while checking each one, then asks after the loop whether the
    // device as a whole shows enough variety.
    const DeviceBuilder device(DeviceBuilder::standardPhysical());
    const QMap<QString, QByteArray> tree = device.tree(CacheLayout);
    // Matches the text from codesOf. At least one 'a' is required, a 'u' may only follow its 'a',
    // and the closing dot stands for a last record without a printable code. For example,
    // iDauavsjAbtm. fits.
    const QRegularExpression order(QStringLiteral("^T?i?D(au?)+O?v?sx?j*k?AX?b?tm\\.$"));
    QSet<int> lineCounts, letters, payments, barcodes;
    QSet<QByteArray> cashiers;
    for (const BuiltDocument &d : device.documents()) {
        // Only completed receipts follow the full order, so cancelled ones are left out.
        if (d.type != 258 || d.cancelled)
            continue;
        const auto records = recordsOf(tree.value(d.entry));
        const QString codes = codesOf(records);
        QVERIFY2(order.match(codes).hasMatch(), qPrintable(d.entry + QStringLiteral(": ") + codes));
        // Each 'a' record is one line, so counting the letter gives the number of lines.
        lineCounts.insert(codes.count(QLatin1Char('a')));
        for (const auto &r : records) {
            // Offsets are into the payload, after the six header bytes: position 9 here is byte 15
            // of the record.
            if (r.first == 'D')
                QCOMPARE(int(r.second.at(9)), 1); // fiscal
            if (r.first == 'A') {
                QCOMPARE(int(r.second.at(1)), 1); // fiscal
                cashiers.insert(r.second.mid(33, 32));
            }
            if (r.first == 'a')
                letters.insert(r.second.at(80));
            if (r.first == 'j')
                payments.insert(r.second.at(1));
            if (r.first == 'b')
                barcodes.insert(r.second.at(0));
        }
    }
    // Asks for the shortest and the longest receipt; the lengths in between are free.
    QVERIFY(lineCounts.contains(1) && lineCounts.contains(12));
    QVERIFY(letters.size() >= 3);
    QVERIFY(payments.contains(0) && payments.contains(1) && payments.contains(2) && payments.contains(7));
    QCOMPARE(cashiers.size(), 3);
    // Unlike the payment forms, where others may occur too, the barcode kinds must be exactly
    // these seven.
    QCOMPARE(barcodes, (QSet<int> { 0, 1, 2, 3, 4, 5, 6 }));
}

// The same device is laid out in several ways, and the bytes of a document must be the same in
// each. The cache layout serves as the reference.
void DeviceBuilderTest::layoutsHoldTheirFiles()
{
    const DeviceBuilder device(DeviceBuilder::standardPhysical());
    const QMap<QString, QByteArray> cache = device.tree(CacheLayout);
    const QMap<QString, QByteArray> served = device.tree(DeviceFiles);
    QVERIFY(served.contains(QStringLiteral("FMEM/RECIDX.DAT")));
    QVERIFY(served.contains(QStringLiteral("FMEM/RECIDX.DAT.SIG")));
    QVERIFY(served.contains(QStringLiteral("EJ0/MEDIUM.DAT")));
    QVERIFY(served.contains(QStringLiteral("EJ0/TRAVEK.DAT")));
    // This layout has no volume number in its paths; the comparison shows that the documents are
    // those of volume 1.
    QCOMPARE(served.value(QStringLiteral("EJ0/DOC/0/00/00/00000080.BIN")), cache.value(doc(1, 80)));
    QVERIFY(!served.contains(QStringLiteral("EJ0/DOC/0/00/00/00000001.BIN"))); // volume 0 is not served
    // A volume folder starts inside the volume, so its paths begin with DOC and not with a volume
    // number.
    const QMap<QString, QByteArray> volume0 = device.tree(VolumeFolder(0));
    QCOMPARE(volume0.value(QStringLiteral("DOC/0/00/00/00000001.BIN")), cache.value(doc(0, 1)));
    QVERIFY(volume0.contains(QStringLiteral("KEY.DER")));
    // Likewise the fiscal memory folder drops the FMEM part of the name.
    QCOMPARE(device.tree(FiscalMemoryFolder).value(QStringLiteral("CERT.DAT")), cache.value(QStringLiteral("FMEM/CERT.DAT")));

    QTemporaryDir dir;
    // On disk the file has to carry the document's own time as its modification time, which
    // writing alone would set to now.
    QVERIFY(device.writeTree(dir.path(), VolumeFolder(1)));
    const QFileInfo info(dir.filePath(QStringLiteral("DOC/0/00/00/00000030.BIN")));
    for (const BuiltFile &f : device.files()) {
        // Finds the built file for the document read back above, number 30 of volume 1.
        if (f.name == doc(1, 30)) {
            QCOMPARE(info.lastModified().toUTC(), f.time);
            QCOMPARE(readWholeFile(info.filePath()), f.bytes);
        }
    }
}

// Lets tools that share no code with the builder read the archives: unzip tests the contents, and
// python reports the metadata.
void DeviceBuilderTest::archivesPassTheZipTools()
{
    const DeviceBuilder device(DeviceBuilder::standardPhysical());
    QTemporaryDir dir;
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString exported = dir.filePath(QStringLiteral("export.zip"));
    QVERIFY(device.writeCacheZip(cache));
    QVERIFY(device.writeExportZip(exported));
    const QString folder = device.writeDeviceFolder(dir.filePath(QStringLiteral("root")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/cache")));
    QCOMPARE(readWholeFile(folder + QStringLiteral("/device.json")), device.deviceJson());

    for (const QString &zip : { cache, exported }) {
        QProcess unzip;
        // -t unpacks each entry in memory and compares its checksum; an exit code of 0 means
        // neither errors nor warnings.
        unzip.start(QStringLiteral("unzip"), { QStringLiteral("-tq"), zip });
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);
    }
    // Names, modes and the UT times, read by python's zipfile.
    QProcess python;
    // Walks the extra fields of each entry. Tag 0x5455 is the extended time stamp: after four
    // bytes of tag and size and one of flags come four bytes of modification time, hence x[5:9].
    python.start(QStringLiteral("python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral("import sys, zipfile, struct\n"
                                  "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                  "    x = i.extra; t = None\n"
                                  "    while len(x) >= 4:\n"
                                  "        tag, n = struct.unpack('<HH', x[:4])\n"
                                  "        if tag == 0x5455: t = struct.unpack('<I', x[5:9])[0]\n"
                                  "        x = x[4 + n:]\n"
                                  "    print(i.filename, oct(i.external_attr >> 16), i.create_system, t)\n"),
                   exported });
    QVERIFY(python.waitForFinished());
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    // The export holds one entry more than the device has files, the device.json checked last.
    QCOMPARE(lines.size(), device.files().size() + 1);
    for (int i = 0; i < device.files().size(); ++i) {
        const BuiltFile &f = device.files()[i];
        // Also fixes the order, as line i must be file i. 0o100644 is a regular file with mode
        // 644, and 3 marks an archive made on Unix.
        QCOMPARE(QString::fromLatin1(lines[i]), QStringLiteral("%1 0o100644 3 %2").arg(f.name).arg(f.time.toSecsSinceEpoch()));
    }
    QVERIFY(lines.last().startsWith("device.json 0o100644 3 "));
}

// Sets all options at once on a single archive and aims them at different documents, so each
// effect can be told apart in python's listing.
void DeviceBuilderTest::zipOptionsShapeTheArchive()
{
    const DeviceBuilder device(DeviceBuilder::standardVirtual());
    ZipOptions options;
    options.lowerCaseNames = true;
    options.duplicateNames = QStringList { doc(1, 30) };
    options.caseVariantNames = QStringList { doc(1, 31) };
    // The name must reach the archive exactly as given, including the part that leads out of the
    // target folder.
    options.extraEntries = { { QStringLiteral("../x"), QByteArray("outside") } };
    options.badCrcNames = QStringList { doc(1, 32) };
    options.stored = true;
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("c.zip"));
    QVERIFY(device.writeCacheZip(zip, options));
    QProcess python;
    python.start(QStringLiteral("python3"),
                 { QStringLiteral("-c"),
                   QStringLiteral("import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "for i in z.infolist():\n"
                                  "    try: z.read(i); ok = 'ok'\n"
                                  "    except zipfile.BadZipFile: ok = 'bad'\n"
                                  "    print(i.filename, i.compress_type, ok)\n"),
                   zip });
    QVERIFY(python.waitForFinished());
    const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // The duplicate, the case variant and the extra entry each add one line.
    QCOMPARE(lines.size(), device.files().size() + 3);
    // The duplicate has the same name as the first entry, lower-cased like the rest, so the line
    // appears twice.
    QCOMPARE(lines.filter(doc(1, 30).toLower() + QStringLiteral(" 0 ok")).size(), 2);
    QVERIFY(lines.contains(QStringLiteral("1/ej0/doc/0/00/00/00000031.bin 0 ok")));
    // The variant differs from its neighbour only in the capital E, so it keeps its case although
    // lowerCaseNames is set.
    QVERIFY(lines.contains(QStringLiteral("1/Ej0/doc/0/00/00/00000031.bin 0 ok")));
    // This entry stays deflated, method 8, although the others are stored with method 0. Python
    // finds the wrong checksum when it reads the data.
    QVERIFY(lines.contains(QStringLiteral("1/ej0/doc/0/00/00/00000032.bin 8 bad")));
    QCOMPARE(lines.last(), QStringLiteral("../x 0 ok"));
}

// Unusual but valid devices, each expected to pass every check. The variable s is reused, so it
// has to be set back to physical or virt before the next change, or the earlier variant would leak
// into the row.
static QVector<CheckRow> variantRows()
{
    QVector<CheckRow> rows;
    const DeviceSpec physical = DeviceBuilder::standardPhysical();
    const DeviceSpec virt = DeviceBuilder::standardVirtual();
    rows.append({ "physical", physical, QStringList(), {} });
    rows.append({ "virtual", virt, QStringList(), {} });
    DeviceSpec s = physical;
    s.keyReplacementAt = 24;
    rows.append({ "physical key replacement", s, QStringList(), {} });
    s = virt;
    s.keyReplacementAt = 24;
    rows.append({ "virtual key replacement", s, QStringList(), {} });
    s = physical;
    s.uniq = "ABC 1234567890";
    rows.append({ "physical uniq with a blank", s, QStringList(), {} });
    s = virt;
    s.uniq = "ABC 1234567890";
    rows.append({ "virtual uniq with a blank", s, QStringList(), {} });
    s = physical;
    s.legacyLittleEndian = true;
    // The script has to be told about the other byte order by an option, which puts both
    // little-endian rows into a checker run of their own.
    rows.append({ "physical little-endian", s, QStringList { QStringLiteral("--legacy") }, {} });
    s = virt;
    s.legacyLittleEndian = true;
    rows.append({ "virtual little-endian key files", s, QStringList { QStringLiteral("--legacy") }, {} });
    s = physical;
    s.sigFileDocuments = { 0, 25, 79 };
    rows.append({ "maker signature in .SIG files", s, QStringList(), {} });
    s = physical;
    s.chainRestartAt = 40;
    rows.append({ "chain restart phase 2", s, QStringList(), {} });
    // Continues from the row above on purpose: the restart stays at 40 and only its form changes.
    s.chainRestartForm = ChainRestartForm::Phase3;
    rows.append({ "chain restart phase 3", s, QStringList(), {} });
    s = physical;
    s.keySource = KeySource::FiscalMemoryCertificate;
    // Both rows with this option get their key from somewhere other than the key files.
    rows.append({ "key from the fiscal memory", s, QStringList { QStringLiteral("--no-key-files") }, {} });
    s = physical;
    s.keySource = KeySource::ReplacementOnly;
    rows.append({ "key from a replacement only", s, QStringList { QStringLiteral("--no-key-files") }, {} });
    s = physical;
    s.deviceType = 8;
    s.volumes = { { 0, 12, MediumFiles::Travek, 3, 1 }, { 3, 30, MediumFiles::Medium, 4, 1 },
                  { 10, 25, MediumFiles::Both, 5, 3 } };
    // Document numbers start again in each volume here, so a number alone does not identify a
    // document of this device.
    s.numbersRestartPerVolume = true;
    rows.append({ "brand 1, layout 0, volumes 0 3 10, numbers per volume", s, QStringList(), {} });
    s = physical;
    s.ecrWindows1250 = true;
    s.timestamps = true;
    // The odd time stamp entry must not make the checker report anything.
    s.badTimestamps = { { QByteArray("{\"f\":\"X\",\"t\":0}") } };
    rows.append({ "windows-1250 description, time stamps", s, QStringList(), {} });
    return rows;
}

void DeviceBuilderTest::variantsVerifyClean_data()
{
    QTest::addColumn<QString>("name");
    for (const CheckRow &row : variantRows())
        QTest::newRow(qPrintable(row.name)) << row.name;
}

// The first row pays for building and checking all variants; later rows only look up their result.
void DeviceBuilderTest::variantsVerifyClean()
{
    static const QMap<QString, QSet<QString>> results = checkAll(variantRows());
    QFETCH(QString, name);
    // A name without a result yields "not run" and fails, where an empty set would look like
    // success.
    QCOMPARE(sorted(results.value(name, { QStringLiteral("not run") })), QStringList());
}

// Each row sets one fault and lists every check that must fail because of it. The lists are
// complete, so a builder change that shifts document numbers or links has to be followed up here.
static QVector<CheckRow> tamperRows()
{
    QVector<CheckRow> rows;
    const DeviceSpec physical = DeviceBuilder::standardPhysical();
    const DeviceSpec virt = DeviceBuilder::standardVirtual();
    // Document faults are all placed in volume 1, so the rows give just the number.
    const auto onDoc = [](Tamper t, int n) { return TamperSwitch::document(t, 1, n); };
    const QString key1 = QStringLiteral("1/EJ0/KEY.DER");
    // Physical documents; 31 and 32 are receipts, 25 the type-15 document.
    rows.append({ "FlipByteBeforeT", with(physical, onDoc(Tamper::FlipByteBeforeT, 31)), QStringList(), (entries("maker-sig", { doc(1, 31) }) + entries("t", { doc(1, 31) })) });
    rows.append({ "WrongT", with(physical, onDoc(Tamper::WrongT, 31)), QStringList(), (entries("t", { doc(1, 31) })) });
    // The fault spreads one step: document 32 fails as well, and 33 is clean again.
    rows.append({ "WrongM", with(physical, onDoc(Tamper::WrongM, 31)), QStringList(), (entries("m", { doc(1, 31), doc(1, 32) })) });
    // The dropped document cannot be reported itself; it shows only at its successor.
    rows.append({ "DropDocument", with(physical, onDoc(Tamper::DropDocument, 31)), QStringList(), (entries("m", { doc(1, 32) })) });
    rows.append({ "NoT", with(physical, onDoc(Tamper::NoT, 31)), QStringList(), (entries("t", { doc(1, 31) })) });
    // The document itself is reported as unreadable and nothing else, while its successor fails as
    // it does after a dropped document.
    rows.append({ "BrokenFirstRecord", with(physical, onDoc(Tamper::BrokenFirstRecord, 31)), QStringList(), (entries("parse", { doc(1, 31) }) + entries("m", { doc(1, 32) })) });
    rows.append({ "NoMakerSignature", with(physical, onDoc(Tamper::NoMakerSignature, 31)), QStringList(), (entries("maker-sig", { doc(1, 31) })) });
    rows.append({ "WrongSigFile", with(physical, onDoc(Tamper::WrongSigFile, 31)), QStringList(), (entries("maker-sig", { doc(1, 31) })) });
    DeviceSpec replaced = physical;
    replaced.keyReplacementAt = 24;
    // The fault sits in document 25, and from there to the end of the volume no 't' passes: 56
    // documents.
    rows.append({ "ReplacementTypeByte0", with(replaced, onDoc(Tamper::ReplacementTypeByte0, 25)), QStringList(), (entries("t", docsOfVolume(1, 25, 80))) });
    rows.append({ "ForeignKeyDer", with(physical, TamperSwitch::onVolume(Tamper::ForeignKeyDer, 1)), QStringList(), (entries("key-sig", { key1 })) });
    rows.append({ "KeyDerNotCertificate", with(physical, TamperSwitch::onVolume(Tamper::KeyDerNotCertificate, 1)), QStringList(), (entries("key-der", { key1 })) });
    // With both files gone the checker names only KEY.DER; with just the signature gone, as in the
    // next row, it names KEY.SIG.
    rows.append({ "NoKeyFiles", with(physical, TamperSwitch::onVolume(Tamper::NoKeyFiles, 1)), QStringList(), (entries("key-files", { key1 })) });
    rows.append({ "NoKeySig", with(physical, TamperSwitch::onVolume(Tamper::NoKeySig, 1)), QStringList(), (entries("key-files", { QStringLiteral("1/EJ0/KEY.SIG") })) });
    rows.append({ "WrongKeySig", with(physical, TamperSwitch::onVolume(Tamper::WrongKeySig, 1)), QStringList(), (entries("key-sig", { key1 })) });
    DeviceSpec legacy = physical;
    legacy.legacyLittleEndian = true;
    // Needs a little-endian device as its base, and the matching option, so that the mixed order
    // is the only fault.
    rows.append({ "MixedByteOrder", with(legacy, TamperSwitch::onVolume(Tamper::MixedByteOrder, 1)), QStringList { QStringLiteral("--legacy") }, (entries("key-sig", { key1 })) });
    // One switch affects both medium files, so two entries are expected.
    rows.append({ "FlipMediumByte", with(physical, TamperSwitch::onVolume(Tamper::FlipMediumByte, 1)), QStringList(), (entries("medium-sig", { QStringLiteral("1/EJ0/MEDIUM.DAT"),
                                                                    QStringLiteral("1/EJ0/TRAVEK.DAT") })) });
    const QString recidx = QStringLiteral("FMEM/RECIDX.DAT");
    // All fiscal memory faults go to the same data file, so the rows below differ only in which
    // check fails.
    const auto fmem = [&](Tamper t) { return with(physical, TamperSwitch::fmem(t, QStringLiteral("RECIDX.DAT"))); };
    rows.append({ "FmemDataChanged", fmem(Tamper::FmemDataChanged), QStringList(), (entries("fmem-payload", { recidx })) });
    rows.append({ "FmemWrongSize", fmem(Tamper::FmemWrongSize), QStringList(), (entries("fmem-payload", { recidx })) });
    rows.append({ "FmemOtherFilesSig", fmem(Tamper::FmemOtherFilesSig), QStringList(), (entries("fmem-payload", { recidx })) });
    // A wrong algorithm, certificate or signature is each reported by its own check, and the
    // payload check stays quiet.
    rows.append({ "FmemAlgHS256", fmem(Tamper::FmemAlgHS256), QStringList(), (entries("fmem-alg", { recidx })) });
    rows.append({ "FmemBrokenCertificate", fmem(Tamper::FmemBrokenCertificate), QStringList(), (entries("fmem-cert", { recidx })) });
    rows.append({ "FmemSignatureFlipped", fmem(Tamper::FmemSignatureFlipped), QStringList(), (entries("fmem-sig", { recidx })) });
    rows.append({ "FmemForeignCertificate", fmem(Tamper::FmemForeignCertificate), QStringList(), (entries("fmem-cert", { recidx })) });

    // Virtual chains: receipts 31 -> 32 -> 38, daily reports 40 -> 50 -> 60.
    rows.append({ "virtual WrongPrevSha", with(virt, onDoc(Tamper::WrongPrevSha, 32)), QStringList(), (entries("prev-sha", { doc(1, 32) })) });
    rows.append({ "virtual ChainRestart", with(virt, onDoc(Tamper::ChainRestart, 32)), QStringList(), (entries("chain-restart", { doc(1, 32) })) });
    rows.append({ "virtual PrevMissing", with(virt, onDoc(Tamper::PrevMissing, 32)), QStringList(), (entries("chain-link", { doc(1, 32) })) });
    // Dropping the middle of 31 -> 32 -> 38 breaks three checks at once, all reported at 38, the
    // next receipt of the chain.
    rows.append({ "virtual DropDocument", with(virt, onDoc(Tamper::DropDocument, 32)), QStringList(), (entries("chain-link", { doc(1, 38) }) + entries("prev-sha", { doc(1, 38) })
                                                  + entries("m", { doc(1, 38) })) });
    // As with the physical receipts the fault reaches one document further, but along the daily
    // reports, so that is 60 and not 51.
    rows.append({ "virtual WrongM daily", with(virt, onDoc(Tamper::WrongM, 50)), QStringList(), (entries("m", { doc(1, 50), doc(1, 60) })) });
    // This fault belongs to no single document; the checker reports it under the word device.
    rows.append({ "virtual DailyNumberGap", with(virt, TamperSwitch::device(Tamper::DailyNumberGap)), QStringList(), (entries("daily-numbers", { QStringLiteral("device") })) });
    rows.append({ "virtual JpkChanged", with(virt, onDoc(Tamper::JpkChanged, 50)), QStringList(), (entries("t", { doc(1, 50) })) });
    rows.append({ "virtual WrongT", with(virt, onDoc(Tamper::WrongT, 29)), QStringList(), (entries("t", { doc(1, 29) })) });
    rows.append({ "virtual NoT receipt", with(virt, onDoc(Tamper::NoT, 32)), QStringList(), (entries("t", { doc(1, 32) })) });
    // Differs from the physical row of the same kind, where 'm' does not fail.
    rows.append({ "virtual FlipByteBeforeT receipt", with(virt, onDoc(Tamper::FlipByteBeforeT, 32)), QStringList(), (entries("maker-sig", { doc(1, 32) }) + entries("t", { doc(1, 32) }) + entries("m", { doc(1, 32) })) });
    // Without its key file a virtual volume has no key: every document's 't' fails.
    rows.append({ "virtual WrongKeySig", with(virt, TamperSwitch::onVolume(Tamper::WrongKeySig, 1)), QStringList(), (entries("key-sig", { key1 }) + entries("t", docsOfVolume(1, 21, 80))) });
    return rows;
}

void DeviceBuilderTest::eachTamperBreaksOnlyItsCheck_data()
{
    QTest::addColumn<QString>("name");
    for (const CheckRow &row : tamperRows())
        QTest::newRow(qPrintable(row.name)) << row.name;
}

// Compares the full set of failures, so a fault that also upsets another check is caught, as is
// one that goes unnoticed.
void DeviceBuilderTest::eachTamperBreaksOnlyItsCheck()
{
    // Static, like the results, so that the devices are built and checked once for all rows.
    static const QVector<CheckRow> rows = tamperRows();
    static const QMap<QString, QSet<QString>> results = checkAll(rows);
    QFETCH(QString, name);
    // Looks up the expected failures by name, since the data table carries only the name.
    for (const CheckRow &row : rows) {
        if (row.name == name)
            QCOMPARE(sorted(results.value(name, { QStringLiteral("not run") })), sorted(row.failures));
    }
}

// Builds devices of 600 documents with one and with four threads. Equal bytes show that the order
// in which threads finish does not reach the archive.
void DeviceBuilderTest::largeModeIsSignedAndThreadIndependent()
{
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.zip"));
    const QString four = dir.filePath(QStringLiteral("four.zip"));
    for (const DeviceSpec &spec : { DeviceBuilder::standardPhysical(), DeviceBuilder::standardVirtual() }) {
        QVERIFY(DeviceBuilder::writeLarge(spec, 600, one, 1));
        QVERIFY(DeviceBuilder::writeLarge(spec, 600, four, 4));
        QCOMPARE(readWholeFile(one), readWholeFile(four));
        // The two archives are equal at this point, so checking one covers both.
        QProcess script;
        script.start(QStringLiteral("python3"),
                     { sourceDir() + QStringLiteral("/testkit/tools/check_device.py"), QStringLiteral("--engine"),
                       QStringLiteral("python"), one });
        QVERIFY(script.waitForFinished(300000));
        const QByteArray out = script.readAllStandardOutput();
        // Relies on the script's closing summary line. On failure only the last 2000 bytes are
        // shown, to keep the message short.
        QVERIFY2(out.endsWith(" 0 failed\n"), out.right(2000).constData());
    }
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(DeviceBuilder::writeLargeTree(DeviceBuilder::standardPhysical(), 600, tree, DeviceFiles, 2));
    // The folders come from the number without its last two digits: 600 / 100 = 6 gives 0/00/06,
    // while documents below 100 lie in 0/00/00.
    QVERIFY(QFileInfo::exists(tree + QStringLiteral("/EJ0/DOC/0/00/06/00000600.BIN")));
    QVERIFY(QFileInfo::exists(tree + QStringLiteral("/FMEM/RECIDX.DAT.SIG")));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DeviceBuilderTest)
#include "tst_devicebuilder.moc"
