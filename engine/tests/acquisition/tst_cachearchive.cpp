// The cache-archive layer: what the writer stores (checked by python's
// zipfile, unzip and zipinfo), look-ups that ignore letter case and take the
// last copy, bounded reads, and hostile archives that must neither crash nor
// be trusted.
#include "R7CacheArchive.h"

#include "CacheTestRig.h"
#include "DeviceBuilder.h"
#include "Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <random>

using namespace cachetest;

namespace {

// The explicit UTC spec makes toSecsSinceEpoch() give the same number whatever the machine's time
// zone; without it Qt would take the date and time as local.
QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The peak resident size of the process, in bytes.
qint64 peakResident()
{
    // The kernel writes a line such as "VmHWM:    12345 kB". Dropping the six characters of the
    // label and the blanks leaves "12345 kB", whose first word times 1024 gives 12641280 bytes.
    // The value is a high-water mark, so the difference of two calls shows growth beyond the
    // earlier peak, not current use.
    const QByteArray status = testkit::readWholeFile(QStringLiteral("/proc/self/status"));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    // Where the status file is absent or lacks that line, the result is 0.
    return 0;
}

// Callers count documents from 1 while archive indexes start at 0, so the entry at index i usually
// carries entryName(i + 1).
QString entryName(int i)
{
    return testkit::documentEntryName(1, quint32(i));
}

// The bitwise form of the CRC-32 that ZIP headers carry, worked out here so that the hand-made
// archives need nothing from the library under test. It starts from all ones and inverts at the
// end, so empty input gives 0.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        // 0u - (crc & 1) is all ones when the lowest bit is set and 0 otherwise, so the polynomial
        // is mixed in just for a bit that is shifted out as 1, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A stored ZIP whose names are the given bytes, each with the UTF-8 mark
// where marks has a 'u': the writer under test always writes valid UTF-8
// and sets the mark itself. Entry i holds "e<i>".
QByteArray storedZip(const QByteArrayList &names, const QString &marks)
{
    // The local parts and the central directory grow side by side in two buffers and are joined at
    // the end, because the directory has to follow the last entry's data while its records need
    // offsets known only as the entries are laid out.
    QByteArray out;
    QByteArray directory;
    // ZIP numbers are little-endian: the lowest byte goes first, so 0x04034b50 in 4 bytes becomes
    // 50 4b 03 04, the "PK" signature of a local header. Bits above the asked width are dropped.
    const auto put = [](QByteArray &to, quint32 value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            to.append(char((value >> (8 * k)) & 0xFF));
    };
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray data = "e" + QByteArray::number(i);
        // Bit 11 of the flags says that the name is UTF-8. A marks string shorter than the list
        // leaves the remaining entries without it, so an empty string marks none.
        const quint32 flag = i < marks.size() && marks.at(i) == QLatin1Char('u') ? 0x800 : 0;
        // Taken before anything of this entry is appended, since the central record must point at
        // the first byte of the local header.
        const quint32 offset = quint32(out.size());
        // Both headers share most of their fields in the same order, so one pass per buffer writes
        // them and the central flag adds what the directory record has on top.
        for (QByteArray *to : { &out, &directory }) {
            const bool central = to == &directory;
            put(*to, central ? 0x02014b50 : 0x04034b50, 4);
            if (central)
                put(*to, 20, 2); // made by
            put(*to, 20, 2); // needed
            put(*to, flag, 2);
            put(*to, 0, 2); // stored
            put(*to, 0, 2); // time
            // A DOS date is (year - 1980) << 9 | month << 5 | day, so 0x21 is month 1, day 1. A
            // plain 0 would name month 0 and day 0.
            put(*to, 0x21, 2); // 1980-01-01
            put(*to, crc32Of(data), 4);
            // The compressed and the full size are equal because method 0 stores the data as it
            // is.
            put(*to, quint32(data.size()), 4);
            put(*to, quint32(data.size()), 4);
            put(*to, quint32(names[i].size()), 2);
            put(*to, 0, 2); // extra
            if (central) {
                put(*to, 0, 2); // comment
                put(*to, 0, 2); // disk
                put(*to, 0, 2); // internal attributes
                put(*to, 0, 4); // external attributes
                put(*to, offset, 4);
            }
            to->append(names[i]);
        }
        // The data must come straight after the local name; the directory buffer gets none of it.
        out.append(data);
    }
    const quint32 start = quint32(out.size());
    out.append(directory);
    put(out, 0x06054b50, 4);
    put(out, 0, 4); // disks
    // The count is written twice, for this disk and in total, in 16 bits each, so this builder
    // suits lists of fewer than 65535 names.
    put(out, quint32(names.size()), 2);
    put(out, quint32(names.size()), 2);
    put(out, quint32(directory.size()), 4);
    put(out, start, 4);
    // A comment length of 0 makes the end record exactly the last 22 bytes of the file, which
    // withStatedCount() relies on.
    put(out, 0, 2);
    return out;
}

// A stored ZIP of entries "d<i>.bin" holding "data <i>", for reading its
// central directory: each record may carry an extra field, a comment, a
// disk number and ZIP64 sizes (its 32-bit size fields all ones, the sizes in
// the extra field the row gives); `padding` bytes lie between the last
// record and the end record and count into the directory's size.
struct HandRecord
{
    // Goes into the central record alone; the local header states an extra length of 0.
    QByteArray extra;
    QByteArray comment;
    // 0xFFFF here is the ZIP64 way of saying that the real disk number stands in the extra field.
    quint16 disk = 0;
    // Concerns the central record alone: the local header keeps the true 32-bit sizes. The caller
    // has to supply the matching ZIP64 block in extra, as handZip() adds none.
    bool zip64Sizes = false;
    // Not read by handZip(); it tells the test which modification time to expect.
    bool utTime = false; // the extra field holds a whole UT block
};

// Follows the same two-buffer layout as storedZip(), but lets each directory record vary while the
// local headers stay plain. A failure to read such an archive therefore points at the handling of
// the directory.
QByteArray handZip(const QVector<HandRecord> &records, int padding)
{
    QByteArray out;
    QByteArray directory;
    const auto put = [](QByteArray &to, quint64 value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            to.append(char((value >> (8 * k)) & 0xFF));
    };
    for (int i = 0; i < records.size(); ++i) {
        const HandRecord &r = records.at(i);
        const QByteArray name = "d" + QByteArray::number(i) + ".bin";
        const QByteArray data = "data " + QByteArray::number(i);
        const quint32 offset = quint32(out.size());
        for (QByteArray *to : { &out, &directory }) {
            const bool central = to == &directory;
            put(*to, central ? 0x02014b50 : 0x04034b50, 4);
            if (central)
                put(*to, 45, 2);
            put(*to, 45, 2);
            put(*to, 0, 2);
            put(*to, 0, 2); // stored
            // A DOS time keeps the hour from bit 11 up: 12 << 11 is 0x6000.
            put(*to, 0x6000, 2); // 12:00
            // 2024 - 1980 = 44, so the date is 44 << 9 | 3 << 5 | 3 = 0x5800 + 0x60 + 3 = 0x5863.
            put(*to, 0x5863, 2); // 2024-03-03
            put(*to, crc32Of(data), 4);
            const quint32 size = central && r.zip64Sizes ? 0xFFFFFFFFu : quint32(data.size());
            put(*to, size, 4);
            put(*to, size, 4);
            put(*to, quint32(name.size()), 2);
            put(*to, central ? quint32(r.extra.size()) : 0, 2);
            if (central) {
                put(*to, quint32(r.comment.size()), 2);
                put(*to, r.disk, 2);
                put(*to, 0, 2);
                // The upper 16 bits of the external attributes hold the Unix mode: octal 100644 is
                // a regular file with permissions rw-r--r--.
                put(*to, quint32(0100644) << 16, 4);
                put(*to, offset, 4);
            }
            to->append(name);
            // The order name, extra field, comment is set by the format; a reader separates them
            // solely by the three lengths written above.
            if (central)
                to->append(r.extra + r.comment);
        }
        out.append(data);
    }
    // Appended before the size is taken below, so the end record counts the zero bytes as part of
    // the directory although no record covers them.
    directory.append(QByteArray(padding, '\0'));
    const quint32 start = quint32(out.size());
    out.append(directory);
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, quint32(records.size()), 2);
    put(out, quint32(records.size()), 2);
    put(out, quint32(directory.size()), 4);
    put(out, start, 4);
    put(out, 0, 2);
    return out;
}

// An extra-field block.
QByteArray extraBlock(quint16 tag, const QByteArray &body)
{
    // A block is a 2-byte tag, a 2-byte body length and the body, both numbers little-endian. Tag
    // 0x5455 thus appears as the bytes 55 54, the letters "UT". The length leaves out the four
    // header bytes.
    QByteArray out;
    out.append(char(tag & 0xFF)).append(char(tag >> 8));
    out.append(char(body.size() & 0xFF)).append(char(body.size() >> 8));
    return out + body;
}

QByteArray le64Bytes(quint64 value)
{
    // Used for the 8-byte sizes of a ZIP64 block: 6 becomes 06 followed by seven zero bytes.
    QByteArray out;
    for (int k = 0; k < 8; ++k)
        out.append(char((value >> (8 * k)) & 0xFF));
    return out;
}

// `zip` (one disk, plain end record, no comment) with ZIP64 end records that
// state `entries` entries over the same directory.
QByteArray withStatedCount(const QByteArray &zip, quint64 entries)
{
    // The casts to uchar matter where char is signed: a byte such as 0xFF would otherwise widen to
    // a negative number and set all the higher bits.
    const auto le16 = [&](int at) { return quint32(uchar(zip[at])) | quint32(uchar(zip[at + 1])) << 8; };
    const auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
    // 22 is the length of an end record without a comment; with a comment this position would miss
    // its start.
    const int end = zip.size() - 22;
    const quint32 size = le32(end + 12);
    const quint32 offset = le32(end + 16);
    // Everything before the old end record stays where it was, so the directory size and offset
    // read above remain true in the new records.
    QByteArray out = zip.left(end);
    const auto put = [&](quint64 value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            out.append(char((value >> (8 * k)) & 0xFF));
    };
    // The position of the ZIP64 end record, which the locator further down has to state.
    const quint64 record = quint64(out.size());
    put(0x06064b50, 4);
    // The record's length without its signature and this field: 56 bytes in all, less 4 and 8, is
    // 44.
    put(44, 8);
    put(45, 2);
    put(45, 2);
    put(0, 4);
    put(0, 4);
    // The stated count goes in twice, for this disk and in total, so the two agree with each other
    // even when they disagree with the directory.
    put(entries, 8);
    put(entries, 8);
    put(size, 8);
    put(offset, 8);
    put(0x07064b50, 4); // locator
    put(0, 4);
    put(record, 8);
    put(1, 4);
    put(0x06054b50, 4);
    put(0, 4);
    // All ones in the plain end record send a reader to the ZIP64 record. If the true values stood
    // here, the stated count might not be looked at.
    put(0xFFFF, 2);
    put(0xFFFF, 2);
    put(0xFFFFFFFFu, 4);
    put(0xFFFFFFFFu, 4);
    put(0, 2);
    return out;
}

} // namespace

// Lets the record lists travel as a test data column through QFETCH. The macro specialises a Qt
// template, so it must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<HandRecord>)

class CacheArchiveTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order of their declaration here, not of their
    // definitions, and calls a slot with the suffix _data first to fill the rows of the one it is
    // named after.
    void writtenEntriesReadBackExactly();
    void theSealChangesWithEveryWriteOfAnAppend();
    void theSealTellsAMissingDirectoryFromAFailedRead();
    void theSealCoversTheDirectoryItsEndRecordsPlace_data();
    void theSealCoversTheDirectoryItsEndRecordsPlace();
    void threeAppendSessionsOf70000Entries();
    void aReaddedNameWinsAndCompactionDropsTheOldCopy();
    void lookUpsIgnoreLetterCase_data();
    void lookUpsIgnoreLetterCase();
    void storedNamesAsText_data();
    void storedNamesAsText();
    void lookUpsAgreeWithAnUpperCasedMap_data();
    void lookUpsAgreeWithAnUpperCasedMap();
    void directoryRecordsReadAsMinizipReadsThem_data();
    void directoryRecordsReadAsMinizipReadsThem();
    void anArchiveOf65535EntriesOpens();
    void hostileArchivesAreListedNotTrusted_data();
    void hostileArchivesAreListedNotTrusted();
    void aLyingSizeIsRefusedWithinTheCap();
    void aFlippedCompressedByteMakesTheEntryUnreadable();
    void aCheckStreamsEntriesOfAnySize_data();
    void aCheckStreamsEntriesOfAnySize();
    void localHeadersAreCheckedAsMinizipChecksThem_data();
    void localHeadersAreCheckedAsMinizipChecksThem();
    void safeEntryNames_data();
    void safeEntryNames();
    void aStatedCountSizesNoAllocation_data();
    void aStatedCountSizesNoAllocation();
    void anArchiveReadInOrderAnswersAsTheIndexedOne_data();
    void anArchiveReadInOrderAnswersAsTheIndexedOne();
    void reopenedHandlesReadInParallel();
    void aFullDiskFailsTheClose();
    void streamsCopyRawAndInflated();
};

// Writes one archive and judges it twice: through the reader of the same class, then through
// unzip, zipinfo and python. A mistake shared by writer and reader would pass the first half and
// show in the second.
void CacheArchiveTest::writtenEntriesReadBackExactly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    // An odd second, and both passes through the repeated autumn hour in Poland.
    const QVector<QPair<QString, QDateTime>> rows {
        { QStringLiteral("FMEM/RECIDX.DAT"), utc(2024, 3, 4, 7, 30, 1) },
        { QStringLiteral("1/EJ0/DOC/0/00/00/00000001.BIN"), utc(2024, 10, 27, 0, 30, 1) },
        { QStringLiteral("1/EJ0/DOC/0/00/00/00000002.BIN"), utc(2024, 10, 27, 1, 30, 1) },
        { QStringLiteral("mark"), utc(2039, 1, 1, 0, 0, 3) },
        { QStringLiteral("timestamps.json"), utc(1999, 12, 31, 23, 59, 59) },
    };
    R7CacheArchive::Writer writer;
    QVERIFY(writer.create(path));
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY(writer.add(rows[i].first, QByteArray(100 + i * 1000, char('a' + i)), rows[i].second));
    // Added after the rows, so it takes index rows.size() and the loops over rows never meet it;
    // it is looked up by name instead.
    QVERIFY(writer.add(QStringLiteral("empty"), QByteArray(), rows[0].second));
    QVERIFY(writer.close());

    R7CacheArchive archive;
    QVERIFY(archive.open(path));
    QCOMPARE(archive.count(), rows.size() + 1);
    for (int i = 0; i < rows.size(); ++i) {
        const R7CacheArchive::Entry e = archive.entry(i);
        QCOMPARE(e.name, rows[i].first);
        QCOMPARE(e.size, qint64(100 + i * 1000));
        // A DOS time has two-second steps and no zone, so it could not give these values. 00:30:01
        // and 01:30:01 UTC on 27 October 2024 are both 02:30:01 on a Polish clock. The row in 2039
        // also exceeds 2^31 - 1 seconds, which a signed 32-bit reading would turn negative.
        QCOMPARE(e.mtime, rows[i].second.toSecsSinceEpoch());
        QCOMPARE(e.externalAttributes, quint32(0100644) << 16);
        // Method 8 is deflate; the rows are expected to use it even at 100 bytes.
        QCOMPARE(e.method, 8);
        // value() on an empty optional throws, so a refused read cannot slip through as an empty
        // array.
        QCOMPARE(archive.read(i).value(), QByteArray(100 + i * 1000, char('a' + i)));
    }
    QCOMPARE(archive.read(QStringLiteral("empty")).value(), QByteArray());

    QVERIFY(unzipTests(path));
    QVERIFY(zipinfoModesAreRegular(path, rows.size() + 1));
    const ToolResult py = pythonZipList(path);
    QCOMPARE(py.exitCode, 0);
    // Trimming removes the final line break, which would otherwise give an empty last element.
    const QList<QByteArray> lines = py.out.trimmed().split('\n');
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(QString::fromLatin1(lines[i]), QStringLiteral("%1 0o100644 3 %2 %3")
                                                    .arg(rows[i].first)
                                                    .arg(rows[i].second.toSecsSinceEpoch())
                                                    .arg(100 + i * 1000));
    }
    // zipinfo -v shows the UT field with the exact time.
    const ToolResult v = runTool(QStringLiteral("zipinfo"), { QStringLiteral("-v"), path, QStringLiteral("mark") });
    QVERIFY2(v.out.contains("(UT extra field modtime): 2039 Jan 1 00:00:03 UTC"), v.out.constData());
    QVERIFY(v.out.contains("Unix file attributes (100644 octal)"));
}

// Entry i is named entryName(i + 1) and holds the number i as text, so a wrong index, name or
// content shows at once in the checks below.
void CacheArchiveTest::threeAppendSessionsOf70000Entries()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    const QDateTime time = utc(2024, 3, 4, 7, 30, 1);
    int written = 0;
    // written is kept outside this loop, so each session carries on where the one before stopped.
    for (int session = 0; session < 3; ++session) {
        R7CacheArchive::Writer writer;
        QVERIFY2(session == 0 ? writer.create(path) : writer.append(path),
                 qPrintable(QStringLiteral("session %1: %2").arg(session).arg(writer.errorCode())));
        // The sessions end at 25000, 50000 and 70000 entries. Only the last one passes 65535, the
        // largest value of the plain 16-bit count, so the third append has to move from an
        // ordinary archive to a ZIP64 one.
        const int end = session == 2 ? 70000 : (session + 1) * 25000;
        for (; written < end; ++written)
            QVERIFY(writer.add(entryName(written + 1), QByteArray::number(written), time));
        QVERIFY(writer.close());
    }
    R7CacheArchive archive;
    QVERIFY(archive.open(path));
    QCOMPARE(archive.count(), 70000);
    QCOMPARE(archive.read(entryName(1)).value(), QByteArray("0"));
    // The last entry of the last session, asked for in the other letter case.
    QCOMPARE(archive.read(entryName(70000).toLower()).value(), QByteArray("69999"));
    QCOMPARE(archive.entry(50000).name, entryName(50001));
    QCOMPARE(pythonZipCount(path), 70000);
    QVERIFY(unzipTests(path));
}

// Appending a name in another letter case replaces the entry for look-ups but leaves the old copy
// in the file. compactTo() then writes a new file with just the copies that look-ups can reach.
void CacheArchiveTest::aReaddedNameWinsAndCompactionDropsTheOldCopy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    const QDateTime first = utc(2024, 3, 4, 7, 30, 1);
    const QDateTime second = first.addSecs(3600);
    {
        R7CacheArchive::Writer writer;
        QVERIFY(writer.create(path));
        QVERIFY(writer.add(QStringLiteral("FMEM/RECIDX.DAT"), QByteArray(5000, 'o'), first));
        QVERIFY(writer.add(QStringLiteral("KEEP"), QByteArray("keep"), first));
        QVERIFY(writer.close());
    }
    {
        R7CacheArchive::Writer writer;
        QVERIFY(writer.append(path));
        QVERIFY(writer.add(QStringLiteral("fmem/recidx.dat"), QByteArray("new"), second));
        QVERIFY(writer.close());
    }
    R7CacheArchive archive;
    QVERIFY(archive.open(path));
    // Three entries are listed: 0 is the old copy, 1 is KEEP and 2 the new copy, which is the
    // index a look-up must give.
    QCOMPARE(archive.count(), 3);
    QCOMPARE(archive.indexOf(QStringLiteral("FMEM/RECIDX.DAT")), 2);
    QCOMPARE(archive.read(QStringLiteral("FMEM/RECIDX.DAT")).value(), QByteArray("new"));
    // Dead bytes count the compressed data of replaced copies, without their headers.
    QCOMPARE(archive.deadBytes(), archive.entry(0).compressedSize);

    const QString compact = dir.filePath(QStringLiteral("cache.new"));
    QVERIFY(archive.compactTo(compact));
    R7CacheArchive compacted;
    QVERIFY(compacted.open(compact));
    QCOMPARE(compacted.count(), 2);
    // The survivors keep their order: the old indexes 1 and 2 become 0 and 1.
    QCOMPARE(compacted.entry(0).name, QStringLiteral("KEEP"));
    QCOMPARE(compacted.entry(1).name, QStringLiteral("fmem/recidx.dat"));
    // The new copy's own time must come through, an hour later than the replaced one's.
    QCOMPARE(compacted.entry(1).mtime, second.toSecsSinceEpoch());
    QCOMPARE(compacted.entry(1).externalAttributes, quint32(0100644) << 16);
    QCOMPARE(compacted.read(QStringLiteral("FMEM/RECIDX.DAT")).value(), QByteArray("new"));
    QCOMPARE(compacted.deadBytes(), 0);
    QVERIFY(unzipTests(compact));
    QVERIFY(zipinfoModesAreRegular(compact, 2));
    QCOMPARE(pythonZipList(compact).exitCode, 0);
}

void CacheArchiveTest::lookUpsIgnoreLetterCase_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("name");
    // An empty value stands for a missing name, so an entry that is present but empty cannot be a
    // row of this table.
    QTest::addColumn<QByteArray>("bytes"); // empty: absent
    QTest::newRow("lower-case names, upper-case look-up")
        << "lower-case-names.zip" << "2/EJ0/DOC/0/00/12/00001234.BIN" << QByteArray("doc");
    QTest::newRow("stored name as it is") << "lower-case-names.zip" << "fmem/recidx.dat" << QByteArray("idx");
    QTest::newRow("duplicate: the last copy") << "duplicate-names.zip" << "a.bin" << QByteArray("new");
    // The archive holds the name in more than one case; the asked spelling does not win, the later
    // position does.
    QTest::newRow("case variant: the last copy") << "case-variant-names.zip" << "1/EJ0/KEY.DER" << QByteArray("lower");
    QTest::newRow("absent") << "lower-case-names.zip" << "FMEM/CERT.DAT" << QByteArray();
}

void CacheArchiveTest::lookUpsIgnoreLetterCase()
{
    QFETCH(QString, archive);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    R7CacheArchive a;
    QVERIFY(a.open(hostileArchives() + QLatin1Char('/') + archive));
    QCOMPARE(a.contains(name), !bytes.isEmpty());
    if (bytes.isEmpty()) {
        // All three ways of asking must agree that a name is absent: contains(), indexOf() and
        // read().
        QCOMPARE(a.indexOf(name), -1);
        QVERIFY(!a.read(name));
    } else {
        QCOMPARE(a.read(name).value(), bytes);
    }
}

// The directory keeps names as their stored bytes and matches look-ups
// against their toUpper() form; these are the names where that form is not
// the bytes with a-z raised.
void CacheArchiveTest::storedNamesAsText_data()
{
    QTest::addColumn<QByteArrayList>("stored");
    QTest::addColumn<QString>("marks"); // 'u': the entry has the UTF-8 mark
    QTest::addColumn<QStringList>("texts"); // entry(i).name
    QTest::addColumn<QString>("name"); // looked up
    QTest::addColumn<int>("index"); // -1: absent
    QTest::addColumn<int>("kept"); // entries compactTo() keeps
    QTest::addColumn<QStringList>("roots");
    const QByteArray lodz = QStringLiteral("Łódź/Żółw.bin").toUtf8();
    // Needs upper-casing beyond ASCII: raising only a-z would leave the Polish letters different
    // and miss the entry.
    QTest::newRow("UTF-8, other case") << QByteArrayList { lodz } << "u" << QStringList { "Łódź/Żółw.bin" }
                                       << "łÓDŹ/żÓŁW.BIN" << 0 << 1 << QStringList { "Łódź" };
    // Bytes that form valid UTF-8 are read as UTF-8 even without the mark. With no slash in the
    // name there is no root folder.
    QTest::newRow("UTF-8 without its mark") << QByteArrayList { QStringLiteral("zażółć").toUtf8() } << "-"
                                            << QStringList { "zażółć" } << "ZAŻÓŁĆ" << 0 << 1 << QStringList();
    // The byte e9 with nothing after it is not valid UTF-8, so the name falls back to Latin-1,
    // where e9 is é.
    QTest::newRow("Latin-1 bytes, not UTF-8") << QByteArrayList { "dir/caf\xe9" } << "-" << QStringList { "dir/café" }
                                              << "DIR/CAFÉ" << 0 << 1 << QStringList { "dir" };
    // With the mark set there is no fallback to Latin-1, which would give ÿ: the bad byte becomes
    // the replacement character, and a look-up with that character finds the entry.
    QTest::newRow("invalid UTF-8 with the mark")
        << QByteArrayList { "a\xff" } << "u" << QStringList { QStringLiteral("a") + QChar(QChar::ReplacementCharacter) }
        << QStringLiteral("A") + QChar(QChar::ReplacementCharacter) << 0 << 1 << QStringList();
    // "STRASSE" is toUpper() of "straße": one name, whose key is longer than it.
    QTest::newRow("sharp s, then its upper form: the last")
        << QByteArrayList { QStringLiteral("straße").toUtf8(), "STRASSE" } << "u-"
        << QStringList { "straße", "STRASSE" } << "Straße" << 1 << 1 << QStringList();
    // The same pair the other way round, so the winner is decided by position and not by which
    // spelling is plain ASCII.
    QTest::newRow("upper form, then sharp s: the last")
        << QByteArrayList { "STRASSE", QStringLiteral("straße").toUtf8() } << "-u"
        << QStringList { "STRASSE", "straße" } << "strasse" << 1 << 1 << QStringList();
    // The upper form of the dotless ı is the ordinary I, so the look-up text becomes "FILE.BIN",
    // the key of the ASCII name.
    QTest::newRow("dotless i looks up an ASCII name") << QByteArrayList { "file.bin", "other" } << "--"
                                                      << QStringList { "file.bin", "other" } << "fıle.bin" << 0 << 2
                                                      << QStringList();
    // The first two names share one key, so index 1 wins and two of the three entries are kept.
    // The root folders are still listed as spelled, both cases of them, the replaced copy's
    // included.
    QTest::newRow("non-ASCII copies in two cases: the last")
        << QByteArrayList { lodz, QStringLiteral("ŁÓDŹ/żółw.BIN").toUtf8(), "KEEP" } << "uu-"
        << QStringList { "Łódź/Żółw.bin", "ŁÓDŹ/żółw.BIN", "KEEP" } << "łódź/ŻÓŁW.bin" << 1 << 2
        << QStringList { "Łódź", "ŁÓDŹ" };
    QTest::newRow("absent: same letters without accents")
        << QByteArrayList { lodz } << "u" << QStringList { "Łódź/Żółw.bin" } << "LODZ/ZOLW.BIN" << -1 << 1
        << QStringList { "Łódź" };
    // The names differ only in length, so a comparison that stopped early could take index 1 for
    // index 0.
    QTest::newRow("300 characters") << QByteArrayList { QByteArray(300, 'a'), QByteArray(299, 'a') } << "--"
                                    << QStringList { QString(300, QLatin1Char('a')), QString(299, QLatin1Char('a')) }
                                    << QString(300, QLatin1Char('A')) << 0 << 2 << QStringList();
    // Root folders come in order of first appearance and once each: 1, Łódź, 2. "x" lies in no
    // folder and "/y" has an empty first part, so neither adds one.
    QTest::newRow("folders, one of them non-ASCII")
        << QByteArrayList { "1/a", "1/b", lodz, "1/c", "2/x", "x", "/y" } << "--u----"
        << QStringList { "1/a", "1/b", "Łódź/Żółw.bin", "1/c", "2/x", "x", "/y" } << "1/C" << 3 << 7
        << QStringList { "1", "Łódź", "2" };
}

void CacheArchiveTest::storedNamesAsText()
{
    QFETCH(QByteArrayList, stored);
    QFETCH(QString, marks);
    QFETCH(QStringList, texts);
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(int, kept);
    QFETCH(QStringList, roots);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    QVERIFY(testkit::writeWholeFile(path, storedZip(stored, marks)));
    R7CacheArchive a;
    QVERIFY2(a.open(path), qPrintable(QString::number(a.errorCode())));
    QCOMPARE(a.count(), texts.size());
    for (int i = 0; i < a.count(); ++i) {
        QCOMPARE(a.entry(i).name, texts[i]);
        // The content carries the entry's number, which shows that the name and the data at index
        // i belong together.
        QCOMPARE(a.read(i).value(), "e" + QByteArray::number(i));
    }
    QCOMPARE(a.indexOf(name), index);
    QCOMPARE(a.contains(name), index >= 0);
    if (index >= 0)
        QCOMPARE(a.read(name).value(), "e" + QByteArray::number(index));
    QCOMPARE(a.rootFolders(), roots);
    // Every stored entry holds at least two bytes, such as "e0", so a replaced copy cannot leave
    // the dead byte count at 0.
    QCOMPARE(a.deadBytes() > 0, kept < a.count());
    const QString compact = dir.filePath(QStringLiteral("compact"));
    QVERIFY(a.compactTo(compact));
    R7CacheArchive compacted;
    QVERIFY(compacted.open(compact));
    QCOMPARE(compacted.count(), kept);
    // The index may change in the compacted file but the content does not: for "STRASSE" after
    // "straße" the kept entry moves from 1 to 0 and still holds "e1".
    if (index >= 0)
        QCOMPARE(compacted.read(name).value(), "e" + QByteArray::number(index));
}

// Names drawn from letters whose upper forms are other letters, longer, or
// ASCII: every look-up, in every case, finds what a map from toUpper() to
// the last index finds.
void CacheArchiveTest::lookUpsAgreeWithAnUpperCasedMap_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("3000 names") << 3000;
    // Names hashed on several threads, in more than one batch: a copy's later
    // twin may sit in another thread's part or another batch.
    QTest::newRow("70000 names") << 70000;
}

void CacheArchiveTest::lookUpsAgreeWithAnUpperCasedMap()
{
    QFETCH(int, count);
    const QString letters = QStringLiteral("aAbBsSzZ/ßıIiſŁłÓóﬀ") + QChar(0xD801) + QChar(0xDC28); // Deseret, a pair
    // A set seed with plain remainders draws the same names on every run; the generator's output
    // is defined by the C++ standard.
    std::mt19937 random { 39 };
    const auto randomName = [&] {
        QString name;
        const int length = 1 + int(random() % 6);
        while (name.size() < length) {
            // The range leaves out the last position, the low half of the surrogate pair, so it is
            // never drawn alone. Drawing the high half adds its partner too, which can make a name
            // one unit longer than length: at most 7 instead of 6.
            const int at = int(random() % quint32(letters.size() - 1));
            name += letters.at(at);
            if (letters.at(at).isHighSurrogate())
                name += letters.at(at + 1);
        }
        return name;
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    QHash<QString, int> expected;
    R7CacheArchive::Writer writer;
    QVERIFY(writer.create(path));
    for (int i = 0; i < count; ++i) {
        const QString name = randomName();
        QVERIFY(writer.add(name, QByteArray::number(i), utc(2024, 3, 4, 7, 30, 1)));
        // insert() overwrites, so for names with the same upper form the map ends up with the last
        // index, the one indexOf() has to give.
        expected.insert(name.toUpper(), i);
    }
    QVERIFY(writer.close());
    R7CacheArchive a;
    QVERIFY(a.open(path));
    QCOMPARE(a.count(), count);
    for (int i = 0; i < count; ++i) {
        const QString name = a.entry(i).name;
        QCOMPARE(a.indexOf(name), expected.value(name.toUpper()));
        QCOMPARE(a.indexOf(name.toLower()), expected.value(name.toLower().toUpper()));
    }
    // The generator goes on from where it stood, so these are new draws, some of them not in the
    // archive. For those the map's default of -1 matches indexOf()'s answer for an absent name.
    for (int i = 0; i < 3000; ++i) {
        const QString name = randomName();
        QCOMPARE(a.indexOf(name), expected.value(name.toUpper(), -1));
    }
}

// The directory is parsed in one pass where minizip would read it without
// an offset, and walked through minizip otherwise: records minizip reads in
// a way of its own (a ZIP64 block longer than its fields, a block running
// past the extra field, disk number 0xFFFF, records that do not fill the
// directory) go that way. Either way the entries are the ones written.
void CacheArchiveTest::directoryRecordsReadAsMinizipReadsThem_data()
{
    QTest::addColumn<QVector<HandRecord>>("records");
    QTest::addColumn<int>("padding");
    // A UT body is a flag byte, here 1 for a modification time, and the time in 4 little-endian
    // bytes: 10 20 30 40 reads as 0x40302010.
    const QByteArray ut = extraBlock(0x5455, QByteArray("\x01\x10\x20\x30\x40", 5));
    // The body holds the full and the compressed size, 8 bytes each and equal because the data is
    // stored; for "data 0" both are 6. Anything in more lengthens the block past its 16 bytes of
    // fields.
    const auto zip64 = [](int i, const QByteArray &more) {
        const quint64 size = QByteArray("data " + QByteArray::number(i)).size();
        return extraBlock(0x0001, le64Bytes(size) + le64Bytes(size) + more);
    };
    QVector<HandRecord> plain(3);
    QTest::newRow("plain") << plain << 0;
    QVector<HandRecord> commented = plain;
    // A nine-byte comment in the middle record: the third record is found only if the comment
    // length is counted in the step to it.
    commented[1].comment = "a comment";
    commented[2].extra = ut;
    commented[2].utTime = true;
    QTest::newRow("comments and a UT block") << commented << 0;
    QVector<HandRecord> sizes = plain;
    for (int i = 0; i < sizes.size(); ++i) {
        sizes[i].zip64Sizes = true;
        // The UT block comes first, so the sizes are found only by stepping over a block with
        // another tag.
        sizes[i].extra = ut + zip64(i, QByteArray());
        sizes[i].utTime = true;
    }
    QTest::newRow("ZIP64 sizes") << sizes << 0;
    QVector<HandRecord> longer = sizes;
    longer[1].extra = zip64(1, "more") + ut;
    QTest::newRow("ZIP64 block longer than its fields") << longer << 0;
    QVector<HandRecord> past = plain;
    // The block's header still promises 5 bytes while 4 remain. utTime stays false, since the time
    // in this cut block is not to be used.
    past[2].extra = ut.left(ut.size() - 1);
    QTest::newRow("block past the extra field") << past << 0;
    QVector<HandRecord> disk = plain;
    disk[0].disk = 0xFFFF;
    QTest::newRow("disk number 0xFFFF") << disk << 0;
    // Sixteen zero bytes follow the last record and count into the directory size.
    QTest::newRow("records short of the directory size") << plain << 16;
}

void CacheArchiveTest::directoryRecordsReadAsMinizipReadsThem()
{
    QFETCH(QVector<HandRecord>, records);
    QFETCH(int, padding);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hand.zip"));
    QVERIFY(testkit::writeWholeFile(path, handZip(records, padding)));
    R7CacheArchive a;
    QVERIFY2(a.open(path), qPrintable(QString::number(a.errorCode())));
    QCOMPARE(a.count(), records.size());
    for (int i = 0; i < records.size(); ++i) {
        const QByteArray data = "data " + QByteArray::number(i);
        const R7CacheArchive::Entry e = a.entry(i);
        QCOMPARE(e.name, QStringLiteral("d%1.bin").arg(i));
        QCOMPARE(e.size, qint64(data.size()));
        QCOMPARE(e.compressedSize, qint64(data.size()));
        QCOMPARE(e.externalAttributes, quint32(0100644) << 16);
        // Without a usable UT block the time comes from the DOS fields, which carry no zone and
        // are taken as local time; hence this expected value is built without UTC, unlike the
        // others.
        QCOMPARE(e.mtime, records.at(i).utTime ? qint64(0x40302010) : QDateTime(QDate(2024, 3, 3), QTime(12, 0)).toSecsSinceEpoch());
        QCOMPARE(a.read(i).value_or(QByteArray()), data);
        QCOMPARE(a.indexOf(e.name.toUpper()), i);
    }
}

// minizip takes a count of 0xFFFF for "walk on until a record fails", so it
// ran past the last record into the ZIP64 end record and the archive did not
// open; its directory says plainly that it holds 65 535 records.
void CacheArchiveTest::anArchiveOf65535EntriesOpens()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    R7CacheArchive::Writer writer;
    QVERIFY(writer.create(path));
    const QDateTime time = utc(2024, 3, 4, 7, 30, 1);
    // Runs from 1 to 65535 inclusive, the one count that fits the 16-bit field and is also its
    // ZIP64 marker.
    for (int i = 1; i <= 0xFFFF; ++i)
        QVERIFY(writer.add(entryName(i), QByteArray::number(i), time));
    QVERIFY(writer.close());
    R7CacheArchive a;
    QVERIFY2(a.open(path), qPrintable(QString::number(a.errorCode())));
    QCOMPARE(a.count(), 0xFFFF);
    QCOMPARE(pythonZipCount(path), 0xFFFF);
    // The samples take both ends and the middle; entry i of this list sits at index i - 1 because
    // the names count from 1.
    for (int i : { 1, 2, 40000, 0xFFFF }) {
        QCOMPARE(a.entry(i - 1).name, entryName(i));
        QCOMPARE(a.read(entryName(i)).value_or(QByteArray()), QByteArray::number(i));
    }
    // The last entry as a stream, at index 65534, which has to be found by a path of its own
    // beside read().
    auto stream = a.openEntry(0xFFFF - 1);
    QVERIFY(stream);
    QCOMPARE(stream->readAll(), QByteArray::number(0xFFFF));
}

void CacheArchiveTest::hostileArchivesAreListedNotTrusted_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("count");
    // The two lists are independent: a name in unreadable has data that must be refused, a name in
    // unsafe has a form that isSafeEntryName() rejects though its bytes still read.
    QTest::addColumn<QStringList>("unreadable");
    QTest::addColumn<QStringList>("unsafe");
    QTest::newRow("dot-dot") << "dot-dot.zip" << true << 2 << QStringList() << QStringList { "../x" };
    QTest::newRow("absolute") << "absolute.zip" << true << 2 << QStringList() << QStringList { "/abs" };
    QTest::newRow("backslash") << "backslash.zip" << true << 1 << QStringList() << QStringList { "1\\EJ0\\KEY.DER" };
    QTest::newRow("colon") << "colon.zip" << true << 1 << QStringList() << QStringList { "C:KEY.DER" };
    // The name is put together around QChar(0), as a plain string literal would end at the NUL.
    QTest::newRow("nul") << "nul-in-name.zip" << true << 2 << QStringList()
                         << QStringList { QStringLiteral("nul") + QChar(0) + QStringLiteral("name.bin") };
    QTest::newRow("bad crc") << "bad-crc.zip" << true << 2 << QStringList { "FMEM/RECIDX.DAT" } << QStringList();
    QTest::newRow("encrypted") << "encrypted.zip" << true << 2 << QStringList { "secret.bin" } << QStringList();
    QTest::newRow("lying size") << "lying-size.zip" << true << 2 << QStringList { "1/EJ0/DOC/0/00/00/00000001.BIN" }
                                << QStringList();
    QTest::newRow("cut directory") << "cut-directory.zip" << false << 0 << QStringList() << QStringList();
    QTest::newRow("garbled directory") << "garbled-directory.zip" << false << 0 << QStringList() << QStringList();
    QTest::newRow("empty") << "empty.zip" << true << 0 << QStringList() << QStringList();
    QTest::newRow("zip64, 70 000 entries") << "zip64-70000.zip" << true << 70000 << QStringList() << QStringList();
}

void CacheArchiveTest::hostileArchivesAreListedNotTrusted()
{
    QFETCH(QString, archive);
    QFETCH(bool, opens);
    QFETCH(int, count);
    QFETCH(QStringList, unreadable);
    QFETCH(QStringList, unsafe);
    const QString path = hostileArchives() + QLatin1Char('/') + archive;
    R7CacheArchive a;
    const bool opened = a.open(path);
    QVERIFY2(opened == opens, qPrintable(QString::number(a.errorCode())));
    // A failed open must leave a reason in errorCode() and an empty list, not part of a directory.
    if (!opens) {
        QVERIFY(a.errorCode() != 0);
        QCOMPARE(a.count(), 0);
        return;
    }
    QCOMPARE(a.count(), count);
    if (count > 0)
        QCOMPARE(pythonZipCount(path), count);
    for (int i = 0; i < a.count(); ++i) {
        const QString name = a.entry(i).name;
        // Entries with rejected names are still listed and read; the verdict on the name comes
        // from this separate call, which a caller has to make itself.
        QCOMPARE(R7CacheArchive::isSafeEntryName(name), !unsafe.contains(name));
        QCOMPARE(bool(a.read(i)), !unreadable.contains(name));
        QCOMPARE(a.check(i), !unreadable.contains(name));
        // An entry may have a later copy, so the two look-ups are compared with each other and not
        // with i.
        QCOMPARE(a.indexOf(name.toLower()), a.indexOf(name));
    }
}

// An end record may state any count up to 2^64: both ways of opening
// believe it only as far as the directory can hold records, whatever memory
// the machine has. The probe runs with 64 MiB of address space to spare;
// a count near INT_MAX asked for 256 MiB of checkpoints at once.
void CacheArchiveTest::aStatedCountSizesNoAllocation_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<quint64>("stated");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in order, INT_MAX entries") << "in-order" << quint64(0x7FFFFFFF) << "refused";
    QTest::newRow("in order, 2^40 entries") << "in-order" << (quint64(1) << 40) << "refused";
    QTest::newRow("by name, INT_MAX entries") << "by-name" << quint64(0x7FFFFFFF) << "refused";
    // The true count in the same ZIP64 records must open, which shows that the rows above are
    // refused for their number and not for the form of the records.
    QTest::newRow("in order, the true count") << "in-order" << quint64(3) << "opened 3";
    QTest::newRow("by name, the true count") << "by-name" << quint64(3) << "opened 3";
}

void CacheArchiveTest::aStatedCountSizesNoAllocation()
{
    QFETCH(QString, mode);
    QFETCH(quint64, stated);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stated.zip"));
    // Three real entries; the only thing that varies between rows is the count the ZIP64 record
    // states for them.
    QVERIFY(testkit::writeWholeFile(path, withStatedCount(storedZip({ "a.bin", "b.bin", "c.bin" }, QString()), stated)));
    // python reads the true count the same way as the readers here.
    if (stated == 3)
        QCOMPARE(pythonZipCount(path), 3);
    // The opening runs in a process of its own, so the limit on address space, 64 MiB here, cannot
    // make this test program fail.
    const ToolResult r
        = runTool(testkit::buildProgram(QStringLiteral("archive_open_probe")), { path, mode, QStringLiteral("64") });
    // The probe must end normally even when the archive is refused; running out of memory would
    // show as a bad exit code instead of the word "refused".
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY2(QString::fromLatin1(r.out).startsWith(expected), r.out.constData());
}

void CacheArchiveTest::aLyingSizeIsRefusedWithinTheCap()
{
    R7CacheArchive a;
    QVERIFY(a.open(hostileArchives() + QStringLiteral("/lying-size.zip")));
    // Taken before the first read, so the later difference covers both refused reads and the
    // stream.
    const qint64 before = peakResident();
    QVERIFY(!a.read(0, R7CacheArchive::kMaxFiscalMemoryEntryBytes));
    QVERIFY(!a.read(0));
    // As a stream it inflates past its stated 100 bytes; the reader stops at the cap.
    auto stream = a.openEntry(0);
    QVERIFY(stream);
    qint64 total = 0;
    char buffer[65536];
    // read() gives 0 at the end and a negative value on an error, and either ends the loop.
    qint64 n;
    while ((n = stream->read(buffer, sizeof buffer)) > 0)
        total += n;
    QVERIFY(total <= 100);
    stream.reset();
    // The limit is 40 MiB of growth, room for buffers and library code but not for the inflated
    // data.
    QVERIFY2(peakResident() - before < (qint64(40) << 20), "the bomb grew the process");
    // A refused entry must leave the handle usable for the other entries.
    QCOMPARE(a.read(QStringLiteral("small.txt")).value(), QByteArray("small"));
}

void CacheArchiveTest::aFlippedCompressedByteMakesTheEntryUnreadable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    QByteArray content;
    // Varied numbers ("0 919 838 ...") keep the compressed data well over the 40 bytes that the
    // flip below reaches into it.
    for (int i = 0; i < 2000; ++i)
        content += QByteArray::number(i * 7919 % 1000) + ' ';
    R7CacheArchive::Writer writer;
    QVERIFY(writer.create(path));
    QVERIFY(writer.add(QStringLiteral("DOC.BIN"), content, utc(2024, 3, 4, 7, 30, 1)));
    QVERIFY(writer.add(QStringLiteral("NEXT.BIN"), QByteArray("next"), utc(2024, 3, 4, 7, 30, 1)));
    QVERIFY(writer.close());
    QByteArray bytes = testkit::readWholeFile(path);
    // Local header (30) + name + extra fields, then the compressed data.
    const int nameLength = quint8(bytes[26]) | (quint8(bytes[27]) << 8);
    // The file starts with the first entry's local header, where bytes 26-27 hold the name length
    // and 28-29 the length of the extra field, low byte first. The local lengths count, as the
    // extra field in the directory may differ.
    const int extraLength = quint8(bytes[28]) | (quint8(bytes[29]) << 8);
    const int data = 30 + nameLength + extraLength;
    bytes[data + 40] = char(bytes[data + 40] ^ 0x10);
    QVERIFY(testkit::writeWholeFile(path, bytes));
    R7CacheArchive a;
    QVERIFY(a.open(path));
    // The directory is untouched, so the archive opens and the damage appears only when the data
    // is read. The second entry must stay readable.
    QVERIFY(!a.read(QStringLiteral("DOC.BIN")));
    QCOMPARE(a.read(QStringLiteral("NEXT.BIN")).value(), QByteArray("next"));
}

// An entry is damaged only when its data is: check() streams it through its
// CRC whatever its size, and judges as the tools do (python's zipfile and
// unzip -t together) and as read() does without a bound. So does a stream of
// the entry, which fails at its end. The tools take an entry whose data ends
// before its stated size with the stated CRC; read() and check() do not:
// the entry lacks bytes its headers promise. One archive holds every row's
// entry, made and judged by the tools once; it is read both ways of opening.
void CacheArchiveTest::aCheckStreamsEntriesOfAnySize_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sound");
    struct Row
    {
        // Serves as the entry's name, the row's name and the key of the tools' verdict, so the
        // tags have to differ from each other.
        const char *tag;
        const char *damage;
        bool large; // 17 MiB, over the bound of a whole read
        bool sound;
        bool tools; // python and unzip both read it
    };
    // The rows stated larger are the one place where sound and tools differ.
    const Row rows[] = {
        { "sound", "sound", false, true, true },
        { "sound, over 16 MiB", "sound", true, true, true },
        { "stored", "stored", false, true, true },
        { "stored, over 16 MiB", "stored", true, true, true },
        { "empty", "sound", false, true, true },
        { "a flipped byte", "flipped", false, false, false },
        { "a flipped byte, over 16 MiB", "flipped", true, false, false },
        { "stored, a flipped byte (bad CRC)", "flipped-stored", false, false, false },
        { "stored, a flipped byte, over 16 MiB", "flipped-stored", true, false, false },
        { "cut short", "truncated", false, false, false },
        { "cut short, over 16 MiB", "truncated", true, false, false },
        { "its size stated smaller", "stated-smaller", false, false, false },
        { "its size stated smaller, over 16 MiB", "stated-smaller", true, false, false },
        { "its size stated larger", "stated-larger", false, false, true },
        { "its size stated larger, over 16 MiB", "stated-larger", true, false, true },
    };
    // Static because the test slot opens the file after this function has returned; a local
    // directory would be deleted by then.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    // Kept along with the directory, so that a further call finds the verdicts filled and does not
    // build the archive again.
    static QMap<QString, bool> byTools;
    QVector<SpoiledEntry> entries;
    for (const Row &row : rows) {
        QByteArray bytes;
        if (qstrcmp(row.tag, "empty") != 0) {
            // 17 << 20 is 17825792 bytes, just over the 16777216 of 16 MiB. The row named "empty"
            // skips this and keeps no bytes.
            bytes.resize(row.large ? 17 << 20 : 30000);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((quint32(i) * 7919u >> 3) ^ (quint32(i) >> 12));
        }
        entries.append({ QString::fromLatin1(row.tag), bytes, QString::fromLatin1(row.damage) });
    }
    if (byTools.isEmpty()) {
        // QVERIFY returns from this function on failure, so without a finished archive no rows are
        // added.
        QVERIFY(spoiledZip(path, entries));
        byTools = soundByTools(path);
    }
    // Entries were appended in the order of rows, so i is at once the row, the entry's index in
    // the archive and its place in entries.
    for (int i = 0; i < int(std::size(rows)); ++i) {
        QTest::newRow(rows[i].tag) << path << i << qint64(entries[i].bytes.size()) << rows[i].sound;
        // The default is the opposite of what is expected, so a name the tools did not report
        // fails here instead of passing by chance.
        QCOMPARE(byTools.value(entries[i].name, !rows[i].tools), rows[i].tools);
    }
}

void CacheArchiveTest::aCheckStreamsEntriesOfAnySize()
{
    QFETCH(QString, archive);
    QFETCH(int, index);
    QFETCH(qint64, size);
    QFETCH(bool, sound);
    for (const auto reading : { R7CacheArchive::Reading::ByName, R7CacheArchive::Reading::InOrder }) {
        R7CacheArchive a;
        QVERIFY(a.open(archive, reading));
        QCOMPARE(a.check(index), sound);
        // The explicit bound has to admit 17 MiB, since the large sound rows must read whole. With
        // it, read() has to give the same verdict as check().
        QCOMPARE(bool(a.read(index, R7CacheArchive::kMaxFiscalMemoryEntryBytes)), sound);
    }
    R7CacheArchive a;
    QVERIFY(a.open(archive));
    const std::unique_ptr<QIODevice> stream = a.openEntry(index);
    QVERIFY(stream);
    qint64 total = 0;
    // Declared outside the loop because its last value matters: 0 is a regular end, a negative one
    // a failure.
    qint64 n = 0;
    char buffer[65536];
    while ((n = stream->read(buffer, sizeof buffer)) > 0)
        total += n;
    // Size is the length of the original content, not the stated one. A stream that ends quietly
    // but short, and one that yields every byte and then fails, both count as not sound.
    QCOMPARE(n == 0 && total == size, sound);
}

// Reads take a shortcut past minizip for ordinary entries; it must accept and
// refuse exactly what minizip does. The archives come from python's zipfile
// (a first entry that stays intact, one deflated and one stored); a row
// changes one field of the deflated entry's local header, or puts bytes before
// the archive (which minizip reads by the end record's offsets).
void CacheArchiveTest::localHeadersAreCheckedAsMinizipChecksThem_data()
{
    QTest::addColumn<int>("field"); // offset in the deflated entry's local header, -1: none
    QTest::addColumn<int>("prefix"); // bytes put before the archive
    QTest::addColumn<bool>("firstReadable");
    QTest::newRow("as written") << -1 << 0 << true;
    // The offsets in the end record are now 1000 too small for the file, so the reader has to work
    // out the shift and add it to each entry's place.
    QTest::newRow("bytes before the archive") << -1 << 1000 << true;
    QTest::newRow("bytes before, local crc changed") << 14 << 1000 << false;
    // The test flips the lowest bit of the byte at this offset, so method 8 becomes 9 while the
    // directory still says 8.
    QTest::newRow("local method changed") << 8 << 0 << false;
    QTest::newRow("local crc changed") << 14 << 0 << false;
    QTest::newRow("local compressed size changed") << 18 << 0 << false;
    QTest::newRow("local size changed") << 22 << 0 << false;
    // The 15 characters of "1/EJ0/DOC/A.BIN" become a stated 14, which no longer agrees with the
    // directory.
    QTest::newRow("local name length changed") << 26 << 0 << false;
    QTest::newRow("local extra length changed") << 28 << 0 << false;
    QTest::newRow("local signature changed") << 0 << 0 << false;
}

void CacheArchiveTest::localHeadersAreCheckedAsMinizipChecksThem()
{
    QFETCH(int, field);
    QFETCH(int, prefix);
    QFETCH(bool, firstReadable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    QByteArray first;
    // The text is handed to python as an argument, so it is made of digits and blanks, with no NUL
    // that would cut it short.
    for (int i = 0; i < 3000; ++i)
        first += QByteArray::number(i * 7919 % 1000) + ' ';
    const QByteArray second("stored, not deflated");
    const ToolResult made = runTool(
        QStringLiteral("python3"),
        { QStringLiteral("-c"),
          QStringLiteral("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    z.writestr('1/EJ0/MEDIUM.DAT', 'medium', zipfile.ZIP_DEFLATED)\n"
                         "    z.writestr('1/EJ0/DOC/A.BIN', sys.argv[2], zipfile.ZIP_DEFLATED)\n"
                         "    z.writestr('1/EJ0/DOC/B.BIN', sys.argv[3], zipfile.ZIP_STORED)\n"),
          path, QString::fromLatin1(first), QString::fromLatin1(second) });
    QCOMPARE(made.exitCode, 0);
    QByteArray bytes = testkit::readWholeFile(path);
    // Searching from position 1 passes over the first entry's header at 0 and finds the second
    // entry's, the deflated one.
    const int header = bytes.indexOf(QByteArray("PK\x03\x04"), 1);
    QVERIFY(header > 0);
    // The change is made before the prefix is added, while header still is a position in bytes.
    if (field >= 0)
        bytes[header + field] = char(bytes[header + field] ^ 0x01);
    bytes.prepend(QByteArray(prefix, 'x'));
    QVERIFY(testkit::writeWholeFile(path, bytes));

    R7CacheArchive a;
    QVERIFY(a.open(path));
    QCOMPARE(a.count(), 3);
    QCOMPARE(a.read(0).value_or(QByteArray()), QByteArray("medium"));
    const std::optional<QByteArray> read = a.read(QStringLiteral("1/EJ0/DOC/A.BIN"));
    QCOMPARE(bool(read), firstReadable);
    // A refusal must come with a reason.
    if (read)
        QCOMPARE(*read, first);
    else
        QVERIFY(a.errorCode() != 0);
    // The other entry is untouched, and a handle of its own reads the same.
    QCOMPARE(a.read(QStringLiteral("1/EJ0/DOC/B.BIN")).value_or(QByteArray()), second);
    // The error code belongs to the latest read: a successful one puts it back to 0 after the
    // refusal above.
    QCOMPARE(a.errorCode(), 0);
    // A second handle judges the entry from its own reading of the file, not from what the first
    // one has already looked at.
    const std::unique_ptr<R7CacheArchive> other = a.reopen();
    QVERIFY(other);
    QCOMPARE(bool(other->read(1)), firstReadable);
    QCOMPARE(a.check(1), firstReadable);
    // As a stream, through minizip alone: the same verdict.
    auto stream = a.openEntry(1);
    // For a changed header openEntry() may give no stream at all, or one that fails later. Both
    // end up as not equal to the content.
    const QByteArray streamed = stream ? stream->readAll() : QByteArray();
    QCOMPARE(stream && streamed == first, firstReadable);
}

void CacheArchiveTest::safeEntryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("document") << "1/EJ0/DOC/0/00/00/00000001.BIN" << true;
    QTest::newRow("mark") << "mark" << true;
    QTest::newRow("Polish letters") << "Łódź.txt" << true;
    // A leading dot is allowed; it is the whole part ".." that is refused, at the start or further
    // inside.
    QTest::newRow("dot file") << ".mark" << true;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("parent inside") << "1/../../x" << false;
    QTest::newRow("backslash") << "1\\EJ0" << false;
    QTest::newRow("drive") << "C:x" << false;
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("DEL") << QStringLiteral("a\x7f") << false;
    QTest::newRow("C1 control") << QStringLiteral("a") + QChar(0x85) << false;
    QTest::newRow("empty") << "" << false;
    // The limit is 255 bytes of UTF-8, not characters: 128 letters of two bytes make 256 and are
    // refused, though the string is half as long as the longest accepted one.
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('a')) << true;
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('a')) << false;
    QTest::newRow("128 two-byte letters") << QString(128, QChar(0x0141)) << false;
}

void CacheArchiveTest::safeEntryNames()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(R7CacheArchive::isSafeEntryName(name), safe);
}

// Reading::InOrder keeps no entry list: every answer comes from a record
// parsed again from the file. Over written, hand-made and hostile archives it
// answers as the indexed reading does: whether it opens and why not, every
// entry's fields and bytes in order and in a shuffled order (jumps back and
// across the places it keeps), look-ups of a name's last copy in any letter
// case, root folders, dead bytes, compaction and raw copies.
void CacheArchiveTest::anArchiveReadInOrderAnswersAsTheIndexedOne_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("walked"); // read without the name index
    // Outlives this function, since the rows pass paths that the test slot opens later.
    static QTemporaryDir made;
    const QDateTime time = utc(2024, 3, 4, 7, 30, 1);
    {
        // Copies of names across the kept places and an append session.
        const QString path = made.filePath(QStringLiteral("written"));
        R7CacheArchive::Writer writer;
        QVERIFY(writer.create(path));
        QVERIFY(writer.add(QStringLiteral("FMEM/RECIDX.DAT"), QByteArray("first"), time));
        for (int i = 1; i <= 300; ++i)
            QVERIFY(writer.add(entryName(i), QByteArray::number(i * 7), time.addSecs(i)));
        // A second copy within the first session: entryName(64) stands at index 64 and again at
        // 301, far apart in the directory.
        QVERIFY(writer.add(entryName(64), QByteArray("again"), time));
        QVERIFY(writer.close());
        // The same writer object is used again after close(). This session adds indexes 302 to
        // 304, two of them lower-case copies of earlier names and one empty entry, for 305 in all.
        QVERIFY(writer.append(path));
        QVERIFY(writer.add(QStringLiteral("fmem/recidx.dat"), QByteArray("second"), time));
        QVERIFY(writer.add(entryName(130).toLower(), QByteArray("lower"), time));
        QVERIFY(writer.add(QStringLiteral("2/EJ0/KEY.DER"), QByteArray(), time));
        QVERIFY(writer.close());
        QTest::newRow("written, with copies of names") << path << true;
    }
    {
        // DOS times only, Latin-1 and UTF-8 names.
        const QString path = made.filePath(QStringLiteral("stored"));
        QByteArrayList names;
        for (int i = 0; i < 150; ++i)
            names << "n" + QByteArray::number(i);
        // The literal is split after \xdf because a hex escape takes every hex digit that follows
        // and would swallow the "e". "N7" repeats "n7" in the other case.
        names << "Gr\xfc\xdf" "e" << "\xc5\xbc\xc3\xb3\xc5\x82w" << "N7";
        // 151 blanks put the "u" at index 151, the UTF-8 name; the Latin-1 name before it and "N7"
        // after it stay unmarked.
        QVERIFY(testkit::writeWholeFile(path, storedZip(names, QString(151, QLatin1Char(' ')) + QStringLiteral("u "))));
        QTest::newRow("DOS times, non-ASCII names") << path << true;
    }
    {
        const QString path = made.filePath(QStringLiteral("hand-zip64"));
        QVector<HandRecord> records(70);
        for (int i = 0; i < records.size(); ++i) {
            // Comments of 0, 1 and 2 bytes in turn make the records differ in length, so no record
            // can be found by multiplying an index.
            records[i].comment = QByteArray(i % 3, 'c');
            records[i].extra = extraBlock(0x5455, QByteArray("\x01\x10\x20\x30\x40", 5));
            records[i].utTime = true;
        }
        QVERIFY(testkit::writeWholeFile(path, handZip(records, 0)));
        QTest::newRow("comments and UT blocks") << path << true;
        const QString padded = made.filePath(QStringLiteral("hand-padded"));
        QVERIFY(testkit::writeWholeFile(padded, handZip(records, 16)));
        QTest::newRow("records short of the directory: through minizip") << padded << false;
    }
    const QDir hostile(hostileArchives());
    // Every ZIP in the folder becomes a row, including those that do not open. False in the second
    // column means that the way of reading is left unchecked, not that an index is required.
    for (const QString &name : hostile.entryList({ QStringLiteral("*.zip") }, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << hostile.filePath(name) << false;
}

void CacheArchiveTest::anArchiveReadInOrderAnswersAsTheIndexedOne()
{
    QFETCH(QString, path);
    QFETCH(bool, walked);
    R7CacheArchive indexed;
    R7CacheArchive inOrder;
    const bool opens = indexed.open(path);
    QCOMPARE(inOrder.open(path, R7CacheArchive::Reading::InOrder), opens);
    // Holds for failed opens too: both readings have to give the same reason.
    QCOMPARE(inOrder.errorCode(), indexed.errorCode());
    if (!opens)
        return;
    QVERIFY(indexed.indexesNames());
    if (walked)
        QVERIFY(!inOrder.indexesNames());
    QCOMPARE(inOrder.count(), indexed.count());
    // The list runs through all indexes in order and then through a shuffled part, so the reading
    // is tried both as a steady walk and with jumps in either direction.
    std::vector<int> order(size_t(indexed.count()));
    for (int i = 0; i < indexed.count(); ++i)
        order[size_t(i)] = i;
    std::vector<int> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(58));
    // Of a large archive, a sample of the jumps and copies does.
    const int sample = qMin(indexed.count(), 2000);
    order.insert(order.end(), shuffled.begin(), shuffled.begin() + sample);
    QStringList names;
    for (const int i : order) {
        const R7CacheArchive::Entry a = inOrder.entry(i);
        const R7CacheArchive::Entry b = indexed.entry(i);
        QCOMPARE(a.name, b.name);
        QCOMPARE(a.size, b.size);
        QCOMPARE(a.compressedSize, b.compressedSize);
        QCOMPARE(a.method, b.method);
        QCOMPARE(a.mtime, b.mtime);
        QCOMPARE(a.externalAttributes, b.externalAttributes);
        // Two optionals are compared, so an entry that both readings refuse counts as agreement.
        QCOMPARE(inOrder.read(i), indexed.read(i));
        // A walk's look-up reads the whole directory: a few names suffice.
        if (names.size() < 6 && (i % 61 == 0 || i + 1 == indexed.count()))
            names << b.name;
    }
    // With 305 entries the loop collects the names at 0, 61, 122, 183, 244 and 304. These add
    // names that the first archive holds twice and one that none should have; in an archive
    // without them both readings must say absent.
    names << QStringLiteral("FMEM/RECIDX.DAT") << entryName(64) << entryName(130) << QStringLiteral("absent");
    for (const QString &name : qAsConst(names)) {
        for (const QString &asked : { name, name.toLower(), name.toUpper() }) {
            QCOMPARE(inOrder.indexOf(asked), indexed.indexOf(asked));
            QCOMPARE(inOrder.read(asked), indexed.read(asked));
        }
    }
    QCOMPARE(inOrder.rootFolders(), indexed.rootFolders());
    QCOMPARE(inOrder.deadBytes(), indexed.deadBytes());
    QTemporaryDir out;
    const QString fromInOrder = out.filePath(QStringLiteral("a"));
    const QString fromIndexed = out.filePath(QStringLiteral("b"));
    // Compares the two results, success or failure; archives above the sample size are left out to
    // save time.
    if (indexed.count() <= sample)
        QCOMPARE(inOrder.compactTo(fromInOrder), indexed.compactTo(fromIndexed));
    {
        R7CacheArchive::Writer a;
        R7CacheArchive::Writer b;
        QVERIFY(a.create(out.filePath(QStringLiteral("c"))) && b.create(out.filePath(QStringLiteral("d"))));
        for (int i = 0; i < sample; ++i) {
            // Either both copies work or both fail: what is asked for is agreement, since some of
            // the archives hold entries that cannot be copied.
            QCOMPARE(a.addRaw(inOrder, i), b.addRaw(indexed, i));
            QCOMPARE(inOrder.errorCode(), indexed.errorCode());
        }
        QCOMPARE(a.close(), b.close());
    }
    for (const QString &copy : { QStringLiteral("c"), QStringLiteral("d") }) {
        R7CacheArchive written;
        // A copy that does not open is passed over here; the byte comparison below still covers
        // it.
        if (written.open(out.filePath(copy)))
            QCOMPARE(written.count() > 0, indexed.count() > 0);
    }
    // The raw copies must match byte for byte, which takes in headers, times and attributes as
    // well as data.
    QCOMPARE(testkit::readWholeFile(out.filePath(QStringLiteral("c"))),
             testkit::readWholeFile(out.filePath(QStringLiteral("d"))));
}

void CacheArchiveTest::reopenedHandlesReadInParallel()
{
    QTemporaryDir dir;
    const testkit::DeviceBuilder device(testkit::DeviceBuilder::standardPhysical());
    const QString path = dir.filePath(QStringLiteral("cache"));
    QVERIFY(device.writeCacheZip(path));
    R7CacheArchive archive;
    QVERIFY(archive.open(path));
    QCOMPARE(archive.count(), device.files().size());
    // Declared before the threads and so destroyed after them, because each thread works through a
    // plain pointer to its handle.
    std::vector<std::unique_ptr<R7CacheArchive>> handles;
    std::vector<std::unique_ptr<QThread>> threads;
    // Atomic because all four threads add to it.
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t) {
        // One handle per thread, so that no two threads read through the same object; the first
        // handle is not used while they run.
        handles.push_back(archive.reopen());
        QVERIFY(handles.back());
        R7CacheArchive *handle = handles.back().get();
        threads.emplace_back(QThread::create([handle, &device, &mismatches] {
            for (int round = 0; round < 5; ++round) {
                for (const testkit::BuiltFile &f : device.files()) {
                    // A refused read is an empty optional, which is unequal to any content and so
                    // counts as a mismatch too.
                    if (handle->read(f.name, R7CacheArchive::kMaxFiscalMemoryEntryBytes) != f.bytes)
                        ++mismatches;
                }
            }
        }));
        // Must come before start() and from the thread that owns the handle now; a QObject can
        // only be pushed to another thread by its own.
        handle->moveToThread(threads.back().get());
        threads.back()->start();
    }
    // Waits up to five minutes for each thread. Their counts are complete only after this, so the
    // comparison has to follow.
    for (auto &t : threads)
        QVERIFY(t->wait(300000));
    QCOMPARE(mismatches.load(), 0);
}

void CacheArchiveTest::aFullDiskFailsTheClose()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    R7CacheArchive::Writer writer;
    if (!writer.create(QStringLiteral("/dev/full")))
        return; // refused at once: also a failure the caller sees
    // Varied bytes, as a megabyte of one letter would shrink to almost nothing under deflate and
    // could sit in a buffer.
    QByteArray big(1 << 20, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 2654435761u >> 24);
    // An add may fail by itself once the device refuses the data. Whether it does or not, close()
    // must report the failure, so a caller that checks only close() still learns of it.
    bool added = true;
    for (int i = 0; i < 4 && added; ++i)
        added = writer.add(QStringLiteral("E%1").arg(i), big, utc(2024, 3, 4, 7, 30, 1));
    QVERIFY(!writer.close());
}

void CacheArchiveTest::streamsCopyRawAndInflated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache"));
    R7CacheArchive::Writer writer;
    QVERIFY(writer.create(path));
    QVERIFY(writer.add(QStringLiteral("A"), QByteArray(3000, 'q'), utc(2024, 3, 4, 7, 30, 1)));
    QVERIFY(writer.close());
    R7CacheArchive a;
    QVERIFY(a.open(path));
    auto plain = a.openEntry(0);
    QVERIFY(plain);
    QCOMPARE(plain->readAll(), QByteArray(3000, 'q'));
    plain.reset();
    // The second argument asks for the bytes as they lie in the archive, so their number is the
    // compressed size and not 3000.
    auto raw = a.openEntry(0, true);
    QVERIFY(raw);
    QCOMPARE(qint64(raw->readAll().size()), a.entry(0).compressedSize);
    // The archive has one entry, so index 1 is out of range and gives no stream.
    QVERIFY(!a.openEntry(1));
}

// An append writes its first entry over the start of the old directory and
// the file grows past its old end only with the new directory: on a device
// whose directory exceeds the 64 KiB an end-of-file digest covers, a write
// cut off in between leaves that digest as it was. The seal covers the whole
// directory.
void CacheArchiveTest::theSealChangesWithEveryWriteOfAnAppend()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    const QDateTime time(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);
    {
        R7CacheArchive::Writer writer;
        QVERIFY(writer.create(path));
        // Each directory record takes at least 46 bytes plus a 29-character name, so 1500 of them
        // exceed 112000 bytes, well over 64 KiB.
        for (int i = 0; i < 1500; ++i)
            QVERIFY(writer.add(QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(i, 7, 10, QLatin1Char('0')), "x", time));
        QVERIFY(writer.close());
    }
    const R7CacheArchive::Seal before = R7CacheArchive::seal(path);
    QCOMPARE(int(before.state), int(R7CacheArchive::Seal::State::Sealed));
    // Sealing an unchanged file twice gives the same text, without which a difference would prove
    // nothing.
    QCOMPARE(R7CacheArchive::seal(path).text, before.text);
    const QStringList fields = before.text.split(' ');
    QCOMPARE(fields.size(), 5);
    const qint64 size = QFileInfo(path).size();
    // The five parts are "zip", the file size, the directory's offset, its size and a digest, so
    // part 2 is where the directory starts.
    const qint64 directory = fields.at(2).toLongLong();
    QVERIFY2(size - directory > (qint64(64) << 10), qPrintable(before.text));

    // The first bytes of a new entry over the directory's start, the size
    // and the last 64 KiB unchanged.
    const QByteArray whole = testkit::readWholeFile(path);
    const QByteArray header("PK\x03\x04 new entry");
    QFile cut(path);
    // ReadWrite keeps the existing content, so these 14 bytes replace the first ones of the
    // directory and the length stays.
    QVERIFY(cut.open(QIODevice::ReadWrite) && cut.seek(directory) && cut.write(header) == header.size());
    // Closed before the checks, so that the bytes are in the file when it is read again by path.
    cut.close();
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(testkit::readWholeFile(path).right(64 << 10), whole.right(64 << 10));
    QVERIFY(R7CacheArchive::seal(path).text != before.text);

    // A whole append seals differently too.
    testkit::writeWholeFile(path, whole);
    {
        R7CacheArchive::Writer writer;
        QVERIFY(writer.append(path));
        QVERIFY(writer.add(QStringLiteral("1/EJ0/DOC/0/00/00/9999999.BIN"), "y", time));
        QVERIFY(writer.close());
    }
    const R7CacheArchive::Seal after = R7CacheArchive::seal(path);
    QCOMPARE(int(after.state), int(R7CacheArchive::Seal::State::Sealed));
    QVERIFY(after.text != before.text);
}

void CacheArchiveTest::theSealTellsAMissingDirectoryFromAFailedRead()
{
    QTemporaryDir dir;
    using State = R7CacheArchive::Seal::State;
    // A missing file counts as having no directory, the same as the garbage and the empty file
    // below, and not as a failed read.
    QCOMPARE(int(R7CacheArchive::seal(dir.filePath("missing")).state), int(State::NoDirectory));
    testkit::writeWholeFile(dir.filePath("garbage"), "PK not a zip at all");
    QCOMPARE(int(R7CacheArchive::seal(dir.filePath("garbage")).state), int(State::NoDirectory));
    testkit::writeWholeFile(dir.filePath("empty"), QByteArray());
    QCOMPARE(int(R7CacheArchive::seal(dir.filePath("empty")).state), int(State::NoDirectory));
    // Not a file that can be read: nothing can be said of it.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QCOMPARE(int(R7CacheArchive::seal(dir.filePath("folder")).state), int(State::Unreadable));
}

// The seal covers the directory where the end records place it, the ZIP64
// ones where there are such, as Python's zipfile finds it; end records that
// place it outside the file (a damaged or hostile archive) seal nothing.
void CacheArchiveTest::theSealCoversTheDirectoryItsEndRecordsPlace_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("damage");
    QTest::newRow("the end record") << 10 << QString();
    // 70000 exceeds the 16-bit count, so the writer has to add ZIP64 records, which the test
    // confirms by looking for the locator.
    QTest::newRow("ZIP64 end records") << 70000 << QString();
    QTest::newRow("a directory placed past the file's end") << 10 << "offset";
    QTest::newRow("a directory longer than the file") << 10 << "size";
    QTest::newRow("a ZIP64 locator pointing past itself") << 70000 << "locator";
    QTest::newRow("a ZIP64 locator to no ZIP64 record") << 70000 << "record";
}

void CacheArchiveTest::theSealCoversTheDirectoryItsEndRecordsPlace()
{
    QFETCH(int, entries);
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    {
        const QDateTime time(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);
        R7CacheArchive::Writer writer;
        QVERIFY(writer.create(path));
        for (int i = 0; i < entries; ++i)
            QVERIFY(writer.add(QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(i, 7, 10, QLatin1Char('0')), "x", time));
        QVERIFY(writer.close());
    }
    QByteArray bytes = testkit::readWholeFile(path);
    // The last match is taken because the end record stands at the end of the file.
    const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    QVERIFY(end > 0);
    const bool zip64 = entries > 0xFFFF;
    // A ZIP64 locator is 20 bytes long and stands directly before the end record. Its signature
    // there must be present for 70000 entries and absent for 10.
    const int locator = end - 20;
    QCOMPARE(bytes.mid(locator, 4) == QByteArray("PK\x06\x07", 4), zip64);
    const auto put32 = [&bytes](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    if (damage == QLatin1String("offset")) {
        // Offset 16 of the end record is the directory's place. Set to the file's length, it
        // leaves no room for a directory of any size.
        put32(end + 16, quint32(bytes.size()));
    } else if (damage == QLatin1String("size")) {
        put32(end + 12, quint32(bytes.size()));
    } else if (damage == QLatin1String("locator")) {
        // Offset 8 of the locator gives the place of the ZIP64 record, which has to lie before the
        // locator; here it names the locator itself.
        qToLittleEndian(quint64(locator), bytes.data() + locator + 8);
    } else if (damage == QLatin1String("record")) {
        const qint64 record = qFromLittleEndian<quint64>(bytes.constData() + locator + 8);
        QCOMPARE(bytes.mid(int(record), 4), QByteArray("PK\x06\x06", 4));
        // Changes the last signature byte from 06 to 07, so the place the locator names no longer
        // starts a ZIP64 end record.
        bytes[int(record) + 3] = 0x07;
    }
    QVERIFY(testkit::writeWholeFile(path, bytes));

    const R7CacheArchive::Seal seal = R7CacheArchive::seal(path);
    if (!damage.isEmpty()) {
        QCOMPARE(int(seal.state), int(R7CacheArchive::Seal::State::NoDirectory));
        QVERIFY(seal.text.isEmpty());
        return;
    }
    QCOMPARE(int(seal.state), int(R7CacheArchive::Seal::State::Sealed));
    // Python finds the directory by its own reading of the end records and hashes from its start
    // to the end of the file, end records included. As read() runs to the end, tell() then gives
    // the file size, so the printed line has the seal's form.
    const ToolResult found = runTool(
        QStringLiteral("python3"),
        { QStringLiteral("-c"),
          QStringLiteral("import hashlib, sys, zipfile\n"
                         "with open(sys.argv[1], 'rb') as f:\n"
                         "    e = zipfile._EndRecData(f)\n"
                         "    f.seek(e[zipfile._ECD_OFFSET])\n"
                         "    digest = hashlib.sha1(f.read()).hexdigest()\n"
                         "    size = f.tell()\n"
                         "print('zip', size, e[zipfile._ECD_OFFSET], e[zipfile._ECD_SIZE], digest)\n"),
          path });
    QVERIFY2(found.exitCode == 0, found.err.constData());
    QCOMPARE(seal.text, QString::fromLatin1(found.out.trimmed()));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CacheArchiveTest)
#include "tst_cachearchive.moc"
