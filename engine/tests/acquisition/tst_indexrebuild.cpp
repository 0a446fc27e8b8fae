// Rebuilding a device's "documents.db" from its cache archive: one row per
// document under its upper-cased name, volumes, time stamps, bounded reads,
// progress, a hot journal of the old index, and a folder left as it was on
// every failure.
#include "R7CacheArchive.h"
#include "SideloadTestRig.h"

#include <R7DeviceDescriptionCatalog.h>
#include <R7ProtMem.h>

#include <QSignalSpy>
#include <QTest>


using namespace sideloadtest;
using testkit::DeviceBuilder;

namespace {

// A known device whose archive python writes; `extra` runs with `z` open.
QString pythonDevice(DataFolder &data, const DeviceBuilder &device, const QString &extra)
{
    const QString dev = device.writeDeviceFolder(data.cacheRoot());
    const testkit::ProcessResult r = testkit::runProcess(
        "python3", { "-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'a')\n" + extra + "\nz.close()\n",
                     dev + "/cache" });
    data.cache.query();
    return r.exitCode == 0 ? dev : QString();
}

// What every reader sees of an index, by the sqlite3 CLI: the schema (names
// and SQL; creation order aside) and every row in id order.
QString indexContent(const QString &folder)
{
    return sql(folder, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name;"
                       "SELECT * FROM documents ORDER BY id; SELECT * FROM payforms ORDER BY id;"
                       "SELECT * FROM paydocs ORDER BY id_document, id_payform; SELECT * FROM sale ORDER BY id;"
                       "SELECT rowid, name FROM textindex ORDER BY rowid; SELECT * FROM kel ORDER BY id;");
}

bool rebuild(DataFolder &data, const QString &dev, QStringList *progress = nullptr)
{
    R7KELSideloader s;
    data.bind(s);
    QSignalSpy spy(&s, &R7KELSideloader::progress);
    const bool ok = s.processSingleReload(dev) && s.errors().isEmpty();
    if (!ok)
        qWarning("%s", qPrintable(s.errors().join('\n')));
    if (progress) {
        for (const QList<QVariant> &args : spy)
            progress->append(args.first().toString());
    }
    return ok;
}

} // namespace

class IndexRebuildTest : public QObject
{
    Q_OBJECT
private slots:
    void rowsMatchTheArchive();
    void progressCounts();
    void caseVariantsGiveOneRow();
    void volumesAndForeignEntries();
    void timeStamps();
    void tableNumbersAtTheEdge_data();
    void tableNumbersAtTheEdge();
    void bombIsSkipped();
    void hotJournalSettledFirst();
    void failureLeavesFolderAsItWas_data();
    void failureLeavesFolderAsItWas();
    void deferredIndexesGiveTheOrdinaryFile();
    void deferredIndexesNeverCommittedMissing();
    void unreadableDocumentsNamedAtTheEnd_data();
    void unreadableDocumentsNamedAtTheEnd();
};

// sqlite3's rows against python's list of document entries (last occurrence wins).
void IndexRebuildTest::rowsMatchTheArchive()
{
    DataFolder data;
    testkit::DeviceSpec spec = DeviceBuilder::standardPhysical();
    DeviceBuilder device(spec);
    const QString dev = data.addDevice(device, true);
    QVERIFY(!dev.isEmpty());
    const testkit::ProcessResult expected = testkit::runProcess(
        "python3", { "-c",
                     "import sys, zipfile, re\n"
                     "names = {}\n"
                     "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                     "    u = i.filename.upper()\n"
                     "    if re.match(r'^[0-9]+/EJ0/DOC/[0-9]/[0-9]{2}/[0-9]{2}/[0-9]{8}\\.BIN$', u): names[u] = 1\n"
                     "for n in sorted(names): print(n.split('/')[0] + '|' + n)\n",
                     dev + "/cache" });
    QCOMPARE(sql(dev, "SELECT volumeno || '|' || filepath FROM documents ORDER BY filepath"),
             QString::fromUtf8(expected.out).trimmed());
    QCOMPARE(sql(dev, "PRAGMA integrity_check"), QStringLiteral("ok"));
    const testkit::ProcessResult jq = testkit::runProcess("jq", { "-c", "[.pm, .volids]", dev + "/device.json" });
    QCOMPARE(jq.out.trimmed(), QByteArray("[true,[0,1]]"));
}

void IndexRebuildTest::progressCounts()
{
    DataFolder data;
    // 45 entries, only names that are not documents.
    QString extra;
    for (int i = 0; i < 45; ++i)
        extra += QStringLiteral("z.writestr('FMEM/X%1.DAT', b'x')\n").arg(i);
    DeviceBuilder device(volumeDevice(1, 1, testkit::MediumFiles::Medium));
    const QString dev = device.writeDeviceFolder(data.cacheRoot());
    QVERIFY(QFile::remove(dev + "/cache"));
    QVERIFY(testkit::runProcess("python3", { "-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + extra
                                                       + "z.close()\n",
                                             dev + "/cache" })
                .exitCode
            == 0);
    data.cache.query();
    QStringList progress;
    QVERIFY(rebuild(data, dev, &progress));
    const QString uniq = device.uniq();
    QCOMPARE(progress, (QStringList { "Numer unikatowy: " + uniq, "Numer unikatowy: " + uniq + ", plików 21",
                                      "Numer unikatowy: " + uniq + ", plików 41" }));
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents").toInt(), 0);
}

void IndexRebuildTest::caseVariantsGiveOneRow()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 3, testkit::MediumFiles::Medium));
    // The lower-case copy first, then the upper-case one with the third document's bytes.
    const QString dev = pythonDevice(
        data, device,
        "a = z.read('1/EJ0/DOC/0/00/00/00000001.BIN'); b = z.read('1/EJ0/DOC/0/00/00/00000003.BIN')\n"
        "z.writestr('1/ej0/doc/0/00/00/00000001.bin', a)\n"
        "z.writestr('1/EJ0/DOC/0/00/00/00000001.BIN', b)\n");
    QVERIFY(!dev.isEmpty());
    QVERIFY(rebuild(data, dev));
    QCOMPARE(sql(dev, "SELECT filepath FROM documents WHERE upper(filepath) LIKE '%00000001.BIN'"),
             QStringLiteral("1/EJ0/DOC/0/00/00/00000001.BIN"));
    // The row holds the later entry's content: the third document's date.
    QCOMPARE(sql(dev, "SELECT docdate FROM documents WHERE filepath = '1/EJ0/DOC/0/00/00/00000001.BIN'"),
             sql(dev, "SELECT docdate FROM documents WHERE filepath = '1/EJ0/DOC/0/00/00/00000003.BIN'"));
    QVERIFY(sql(dev, "SELECT count(DISTINCT docdate) FROM documents").toInt() > 1);
}

void IndexRebuildTest::volumesAndForeignEntries()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(12, 3, testkit::MediumFiles::Medium));
    const QString dev = pythonDevice(
        data, device,
        "d = z.read('12/EJ0/DOC/0/00/00/00000001.BIN')\n"
        "z.writestr(' 12/EJ0/DOC/0/00/00/00000009.BIN', d)\n"
        "z.writestr('+12/EJ0/DOC/0/00/00/00000008.BIN', d)\n"
        "z.writestr('FMEM/DOC/0/00/00/00000007.BIN', d)\n");
    QVERIFY(!dev.isEmpty());
    QVERIFY(rebuild(data, dev));
    QCOMPARE(sql(dev, "SELECT DISTINCT volumeno FROM documents"), QStringLiteral("12"));
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents").toInt(), 3);
}

void IndexRebuildTest::timeStamps()
{
    DataFolder data;
    testkit::DeviceSpec spec = volumeDevice(1, 4, testkit::MediumFiles::Medium);
    spec.timestamps = true;
    spec.badTimestamps = { { "{\"f\":\"1/EJ0/DOC/0/00/00/00000009.BIN\",\"t\":0}" } };
    DeviceBuilder device(spec);
    // A document the table gives 0, with a DOS time only (read as local time).
    const QString dev = pythonDevice(data, device,
                                     "i = zipfile.ZipInfo('1/EJ0/DOC/0/00/00/00000009.BIN', (2024, 3, 4, 12, 0, 2))\n"
                                     "z.writestr(i, z.read('1/EJ0/DOC/0/00/00/00000002.BIN'))\n");
    QVERIFY(!dev.isEmpty());
    testkit::LogCapture log;
    QVERIFY(rebuild(data, dev));
    QHash<QString, qint64> times;
    for (const testkit::BuiltFile &f : device.files())
        times[f.name] = f.time.toSecsSinceEpoch();
    const auto stored = [&](const char *name) {
        return sql(dev, QStringLiteral("SELECT strftime('%s', filedate) FROM documents WHERE filepath = '%1'")
                            .arg(QLatin1String(name)))
            .toLongLong();
    };
    // The table's time (archive time + 600) replaces the entry's.
    QCOMPARE(stored("1/EJ0/DOC/0/00/00/00000001.BIN"), times["1/EJ0/DOC/0/00/00/00000001.BIN"] + 600);
    QCOMPARE(stored("1/EJ0/DOC/0/00/00/00000002.BIN"), times["1/EJ0/DOC/0/00/00/00000002.BIN"] + 600);
    // A value of 0: the entry's own time, and a log line.
    QCOMPARE(stored("1/EJ0/DOC/0/00/00/00000009.BIN"),
             QDateTime(QDate(2024, 3, 4), QTime(12, 0, 2), Qt::LocalTime).toSecsSinceEpoch());
    QVERIFY(log.text().contains("NO HIT: 1/EJ0/DOC/0/00/00/00000009.BIN"));
    QVERIFY(!log.text().contains("NO HIT: 1/EJ0/DOC/0/00/00/00000002.BIN"));
}

// A table whose numbers lie at the edge of their conversion: the rebuild
// ends, and takes the table only when QJsonDocument takes the file.
void IndexRebuildTest::tableNumbersAtTheEdge_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<bool>("taken");
    for (const EdgeNumber &edge : edgeNumbers())
        QTest::newRow(edge.tag) << edge.number << edge.taken;
}

void IndexRebuildTest::tableNumbersAtTheEdge()
{
    QFETCH(QByteArray, number);
    QFETCH(bool, taken);
    static const DeviceBuilder device(DeviceBuilder::standardPhysical());
    const QString first = device.documents().first().entry;
    testkit::ZipOptions options;
    options.extraEntries = { { "timestamps.json", tableWithNumber(first, number) } };
    DataFolder data;
    const QString dev = device.writeDeviceFolder(data.cacheRoot(), options);
    data.cache.query();
    testkit::LogCapture log;
    QVERIFY(rebuild(data, dev));
    QCOMPARE(log.messages().filter("Invalid json value - err: illegal number").size(), taken ? 0 : 1);
    QCOMPARE(indexedTimes(dev), documentTimes(device, taken ? first : QString(), 1700000000));
}

void IndexRebuildTest::bombIsSkipped()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 3, testkit::MediumFiles::Medium));
    // 64 MiB of zeros, a few hundred kilobytes compressed, under a document's name.
    const QString dev = pythonDevice(
        data, device,
        "z.writestr(zipfile.ZipInfo('1/EJ0/DOC/0/00/00/00000099.BIN'), b'\\0' * (64 << 20), zipfile.ZIP_DEFLATED)\n");
    QVERIFY(!dev.isEmpty());
    testkit::LogCapture log;
    QVERIFY(rebuild(data, dev));
    QVERIFY(log.text().contains("In ZIP File open failed: 1/EJ0/DOC/0/00/00/00000099.BIN"));
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents").toInt(), 3);
}

void IndexRebuildTest::hotJournalSettledFirst()
{
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 10, testkit::MediumFiles::Medium));
    const QString dev = data.addDevice(device, true);
    QVERIFY(!dev.isEmpty());
    // A process killed inside a write transaction (its pages spilled to the
    // file) leaves a hot journal.
    const testkit::ProcessResult killed = testkit::runProcess(
        "python3", { "-c",
                     "import sqlite3, sys, os, signal\n"
                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                     "c.execute('PRAGMA cache_size=1'); c.execute('BEGIN')\n"
                     "c.execute('DELETE FROM sale'); c.execute('DELETE FROM documents')\n"
                     "c.execute(\"INSERT INTO documents(filepath) WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL \"\n"
                     "          \"SELECT x + 1 FROM n WHERE x < 20000) SELECT 'junk' FROM n\")\n"
                     "os.kill(os.getpid(), signal.SIGKILL)\n",
                     dev + "/documents.db" });
    QCOMPARE(killed.exitCode, -1);
    QVERIFY(QFileInfo::exists(dev + "/documents.db-journal"));
    QVERIFY(rebuild(data, dev));
    QCOMPARE(sql(dev, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents WHERE filepath = 'junk'").toInt(), 0);
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents").toInt(), 10);
    QVERIFY(!QFileInfo::exists(dev + "/documents.db-journal"));
}

void IndexRebuildTest::failureLeavesFolderAsItWas_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("abort") << "abort" << "Przerwano na żądanie użytkownika.";
    // Refused before it begins, with the ways out of such a folder.
    QTest::newRow("archive unreadable")
        << "cut"
        << "Nie można otworzyć archiwum danych urządzenia, a nie ma jego kopii zapasowej, którą dałoby się otworzyć";
    QTest::newRow("description not writable") << "json" << "Błąd zapisu pliku opisu urządzenia: ";
    // The index is read before the rebuild begins: one whose journal cannot
    // be played back is refused, naming it.
    QTest::newRow("journal cannot be settled") << "journal" << "Nie można teraz odczytać pliku „documents.db” (";
}

void IndexRebuildTest::failureLeavesFolderAsItWas()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 45, testkit::MediumFiles::Medium));
    const QString dev = data.addDevice(device, true);
    QVERIFY(!dev.isEmpty());
    if (failure == "cut") {
        // The archive goes bad after the rescan that listed the device.
        const QByteArray bytes = readFile(dev + "/cache");
        writeFile(dev + "/cache", bytes.left(bytes.size() - 30));
    }
    if (failure == "json") {
        QVERIFY(QFile::remove(dev + "/device.json"));
        writeFile(dev + "/device.json/inside", "x");
    }
    if (failure == "journal")
        writeFile(dev + "/documents.db-journal/inside", "x");
    const QString before = folderDigest(dev);
    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(0);
    s.setFollowUpMode(7);
    s.setArchiveLoads({ { dev, {} } });
    if (failure == "abort")
        abortAt(s, "plików 21");
    QSignalSpy ready(&s, &R7KELSideloader::ready);
    s.do_process();
    QCOMPARE(ready.size(), 1);
    QVERIFY2(ready.first().at(0).toString().startsWith(message), qPrintable(ready.first().at(0).toString()));
    QCOMPARE(ready.first().at(1).toInt(), 7);
    QCOMPARE(folderDigest(dev), before);
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

// The rebuild fills a fresh index before making the readers' indexes; the file
// must be the one the ordinary path (every index in place while the rows go
// in) makes of the same documents in the same order.
void IndexRebuildTest::deferredIndexesGiveTheOrdinaryFile()
{
    DataFolder data;
    DeviceBuilder device(DeviceBuilder::standardPhysical());
    testkit::LogCapture log;
    const QString dev = data.addDevice(device, true);
    QVERIFY(!dev.isEmpty());
    QVERIFY(log.messages().contains("Indexes deferred"));

    QTemporaryDir ordinary;
    {
        R7ProtMem index;
        index.SetPath(ordinary.path());
        QVERIFY(index.OpenDB());
        index.startTransaction();
        const R7DeviceDescription description
            = R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(device.deviceType()));
        for (const testkit::BuiltFile &file : device.files()) {
            if (index.validatePMFilePath(file.name))
                QVERIFY(index.AddFile(file.bytes, file.name, file.name.section('/', 0, 0).toInt(),
                                      file.time.toLocalTime(), description));
        }
        QVERIFY(index.fixTime(description));
        // The rebuild's commit records the archive it indexed.
        QVERIFY(index.setParam("archive", R7CacheArchive::seal(dev + "/cache").text));
        QVERIFY(index.commitTransaction());
    }
    const QString rebuilt = indexContent(dev);
    QVERIFY(rebuilt.count("\nindex|") > 40);
    QCOMPARE(rebuilt, indexContent(ordinary.path()));
    QCOMPARE(sql(dev, "PRAGMA integrity_check; INSERT INTO textindex(textindex) VALUES('integrity-check');"),
             QStringLiteral("ok"));
}

// A commit without fixTime, or a deferral asked of a filled index, still
// leaves every index of the schema in the file.
void IndexRebuildTest::deferredIndexesNeverCommittedMissing()
{
    QTemporaryDir dir;
    const QString schemaQuery = "SELECT count(*) FROM sqlite_master WHERE type = 'index'";
    QString full;
    {
        R7ProtMem index;
        index.SetPath(dir.path());
        QVERIFY(index.OpenDB());
        full = sql(dir.path(), schemaQuery);
        QVERIFY(!index.deferIndexes()); // outside a transaction
        index.startTransaction();
        QVERIFY(index.deferIndexes());
        QVERIFY(index.AddFile(DeviceBuilder(DeviceBuilder::standardPhysical()).files().last().bytes,
                              testkit::documentEntryName(1, 80), 1, QDateTime::currentDateTime(),
                              R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 104)));
        QVERIFY(index.commitTransaction());
    }
    QCOMPARE(sql(dir.path(), schemaQuery), full);
    QCOMPARE(sql(dir.path(), "SELECT count(*) FROM documents"), QStringLiteral("1"));
    {
        R7ProtMem index;
        index.SetPath(dir.path());
        QVERIFY(index.OpenDB());
        index.startTransaction();
        QVERIFY(!index.deferIndexes()); // the index holds a document
        QVERIFY(index.rollbackTransaction());
    }
    QCOMPARE(sql(dir.path(), schemaQuery), full);
}

// A rebuild of the device's own archive goes on past documents it cannot
// read (python wrote them with bad CRCs) and keeps the others; it succeeds,
// and its notice, just before ready, counts and names them: five at most.
void IndexRebuildTest::unreadableDocumentsNamedAtTheEnd_data()
{
    QTest::addColumn<int>("damaged");
    QTest::newRow("one") << 1;
    QTest::newRow("six, five named") << 6;
}

void IndexRebuildTest::unreadableDocumentsNamedAtTheEnd()
{
    QFETCH(int, damaged);
    DataFolder data;
    DeviceBuilder device(volumeDevice(1, 12, testkit::MediumFiles::Medium));
    const QString dev = data.addDevice(device, true);
    QVERIFY(!dev.isEmpty());
    const int rows = sql(dev, "SELECT count(*) FROM documents").toInt();
    QStringList victims;
    for (const testkit::BuiltDocument &doc : device.documents()) {
        if (!doc.dropped && victims.size() < damaged)
            victims << doc.entry;
    }
    QCOMPARE(victims.size(), damaged);
    QVERIFY(damagedRepack(dev + "/cache", data.dir.filePath("damaged"), victims, "crc"));
    QVERIFY(QFile::remove(dev + "/cache"));
    QVERIFY(QFile::rename(data.dir.filePath("damaged"), dev + "/cache"));

    R7KELSideloader s;
    data.bind(s);
    s.setProcessMode(0);
    s.setArchiveLoads({ { dev, R7KELDiskCacheItem() } });
    QStringList order;
    QObject::connect(&s, &R7KELSideloader::notice, [&](const QString &text) { order << "notice: " + text; });
    QObject::connect(&s, &R7KELSideloader::ready, [&](const QString &text) { order << "ready: " + text; });
    s.do_process();
    const QString named = damaged > 5 ? QStringList(victims.mid(0, 5)).join(", ") + QString::fromUtf8(", \u2026")
                                      : victims.join(", ");
    QCOMPARE(order, QStringList({ QString("notice: Przetwarzanie zakończone. Pominięto uszkodzone pliki archiwum (%1): %2")
                                      .arg(QString::number(damaged), named),
                                  QString("ready: ") }));
    QCOMPARE(sql(dev, "SELECT count(*) FROM documents").toInt(), rows - damaged);
    QVERIFY(leftovers(data.dir.path()).isEmpty());
}

QTEST_GUILESS_MAIN(IndexRebuildTest)
#include "tst_indexrebuild.moc"
