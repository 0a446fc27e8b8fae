// The settings file "ustawienia.json": what each kind of file loads as, what
// a save writes (checked with jq and python), that a failed save leaves the
// old file whole, and the device-name codec of "device.json".
#include "R7Settings.h"
#include "ShellRig.h"
#include "StderrCapture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace {

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Every value of the object, by getter name.
QVariantMap snapshot(const R7Settings &s)
{
    // Settings flattened into one map, so that tests can compare whole objects with one QCOMPARE
    // and build expected values by changing single entries through with(). A setting missing here
    // is not checked by those comparisons.
    QVariantMap m;
    m[QStringLiteral("traceLevel")] = s.traceLevel();
    m[QStringLiteral("tracingEnabled")] = s.tracingEnabled();
    m[QStringLiteral("commTracing")] = s.commTracing();
    m[QStringLiteral("readTimeout")] = s.readTimeout();
    m[QStringLiteral("reportPlace")] = s.reportPlace();
    m[QStringLiteral("reportFolder")] = s.reportFolder();
    m[QStringLiteral("loadFolder")] = s.loadFolder();
    m[QStringLiteral("exportFolder")] = s.exportFolder();
    m[QStringLiteral("reportFormat")] = s.reportFormat();
    m[QStringLiteral("lastAddress")] = s.lastAddress();
    m[QStringLiteral("deviceQueryAddress")] = s.deviceQueryAddress();
    m[QStringLiteral("reportWithoutGraphics")] = s.reportWithoutGraphics();
    m[QStringLiteral("useAlternativeFont")] = s.useAlternativeFont();
    // Asking with true reads the stored alternative font even while the flag is off; with false
    // the result would then be the standard font.
    m[QStringLiteral("alternativeFont")] = s.fontName(true);
    m[QStringLiteral("mainWindowMaximized")] = s.mainWindowMaximized();
    m[QStringLiteral("mainWindowPosition")] = s.mainWindowPosition();
    m[QStringLiteral("mainWindowSize")] = s.mainWindowSize();
    // Turned into a list of variants, the same shape that ints() builds for the expected values.
    QVariantList splitter;
    for (int size : s.splitterSizes())
        splitter << size;
    m[QStringLiteral("splitterSizes")] = splitter;
    QStringList sorts;
    // An entry reads "key=column/order": column 3 with order 1 for "documents" becomes
    // "documents=3/1". Several entries are joined with blanks in the container's order.
    for (auto it = s.sortOrders().cbegin(); it != s.sortOrders().cend(); ++it)
        sorts << QStringLiteral("%1=%2/%3").arg(it.key()).arg(it->column).arg(it->order);
    m[QStringLiteral("sortOrders")] = sorts.join(QLatin1Char(' '));
    m[QStringLiteral("maintainer")] = s.maintainer();
    m[QStringLiteral("debugGraphics")] = s.debugGraphics();
    m[QStringLiteral("documentViewPosition")] = s.documentViewPosition();
    m[QStringLiteral("documentViewSize")] = s.documentViewSize();
    return m;
}

// What a loaded file gives for every key it lacks.
QVariantMap readerDefaults()
{
    // Starts from a newly made object and changes the two values where a loaded file differs from
    // it: the trace level is 0 instead of -10, and the report folder is the user's documents
    // folder.
    QVariantMap m = snapshot(R7Settings());
    m[QStringLiteral("traceLevel")] = 0;
    m[QStringLiteral("reportFolder")] = documentsFolder();
    return m;
}

// `base` is taken by value, so the caller's map stays as it was and can serve for the next row. A
// misspelt key is added as a new entry, which loadsFixtures then reports, because the snapshot has
// no such value.
QVariantMap with(QVariantMap base, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        base[it.key()] = it.value();
    return base;
}

QVariantList ints(std::initializer_list<int> values)
{
    QVariantList list;
    for (int v : values)
        list << v;
    return list;
}

// Compared in order with the keys as they stand in the file, so a new key has to go in at its
// alphabetical place, not at the end.
const QStringList kFileKeys = {
    QStringLiteral("adres_zapytania_urzadzenia"),
    QStringLiteral("czcionka_alternatywna"), QStringLiteral("eksportuj_katalog"), QStringLiteral("laduj_katalog"),
    QStringLiteral("okno_glowne"),           QStringLiteral("ostatni_adres"),     QStringLiteral("raport_bez_grafik"),
    QStringLiteral("raport_katalog"),        QStringLiteral("raport_miejsce"),    QStringLiteral("raport_rodzaj"),
    QStringLiteral("sledzenie_komunikacji"), QStringLiteral("sledzenie_poziom"),  QStringLiteral("sledzenie_wlaczone"),
    QStringLiteral("sort_dokumenty"),        QStringLiteral("timeout_odczytu"),   QStringLiteral("uzyj_czcionki_alternatywnej"),
};

// A child whose files may not grow past `limit` bytes, with the signal that
// would kill it ignored, so the write fails as on a full disk.
testkit::ChildResult withFileSizeLimit(rlim_t limit, const std::function<int()> &body)
{
    // The limit is set in a child because an ordinary process cannot raise a lowered hard limit
    // again; the test process keeps its own and can go on writing files.
    return testkit::runInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        setrlimit(RLIMIT_FSIZE, &cap);
        // Ends the child with the body's result as exit code, without running destructors or exit
        // handlers: those belong to the test process, which is still using the same objects and
        // folders.
        std::_Exit(body());
    });
}

} // namespace

// The tests share no settings object: each makes its own R7Settings, and those that write files
// work in the folder of their own ShellRig, so they can run singly or in another order.
class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void loadsFixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("logLine"); // the one line logged, from its start
        QTest::addColumn<QVariantMap>("expected");

        // Two bases for the expected values: `untouched` for files that fail to load, where the
        // object must stay as made, and `reader` for files that load but lack keys.
        const QVariantMap untouched = snapshot(R7Settings());
        const QVariantMap reader = readerDefaults();
        QTest::newRow("trace level below the floor")
            << "trace_level_below_floor.json" << true << QString() << with(reader, {{"traceLevel", -10}});
        QTest::newRow("no trace level") << "without_trace_level.json" << true << QString()
                                        << with(reader, {{"traceLevel", 0}, {"reportPlace", "Kraków"}});
        // An array at the root and an object without keys are treated alike: the load fails with
        // the same message and changes nothing. A usable file needs at least one key.
        QTest::newRow("array root") << "array_root.json" << false << "Empty JSON root object!" << untouched;
        QTest::newRow("empty object") << "empty_object.json" << false << "Empty JSON root object!" << untouched;
        QTest::newRow("invalid JSON") << "invalid.json" << false
                                      << "Invalid json value: {\n    \"sledzenie_poziom\": 5" << untouched;
        QTest::newRow("byte-order mark")
            << "utf8_bom.json" << true << QString() << with(reader, {{"reportPlace", "Gdańsk"}, {"traceLevel", 3}});
        // An empty place counts as a missing one, so the expected values are the plain reader
        // defaults.
        QTest::newRow("empty place") << "empty_place.json" << true << QString() << reader;
        // The empty folder falls back to the documents folder, already in `reader`; the load
        // folder, taken from the same file, shows that the rest is still read.
        QTest::newRow("empty report folder")
            << "empty_report_folder.json" << true << QString() << with(reader, {{"loadFolder", "/dane/wczytane"}});
        // A sort order of the wrong type does not drop the entry: "documents" is there afterwards
        // with column 0 and order 0.
        QTest::newRow("sort order not an object")
            << "sort_not_object.json" << true << QString() << with(reader, {{"sortOrders", "documents=0/0"}});
        // Loading does not check the column against a list's width: 99 is kept as it stands, so
        // code that uses the column has to cope with it.
        QTest::newRow("sort column stored as read")
            << "sort_column_99.json" << true << QString() << with(reader, {{"sortOrders", "documents=99/1"}});
        // Values of the wrong type load as zeros, not as defaults: the window gets size 0 x 0 at
        // 0, 0. The splitter list keeps its length of five, with 0 in the three middle places
        // between 120 and 480.
        QTest::newRow("wrong types") << "wrong_types.json" << true << QString()
                                     << with(reader, {{"sortOrders", "documents=0/0"},
                                                      {"mainWindowSize", QSize(0, 0)},
                                                      {"mainWindowPosition", QPoint(0, 0)},
                                                      {"splitterSizes", ints({120, 0, 0, 0, 480})}});
        // Built on `untouched`: both values where the two bases differ are overridden here, and
        // settings not named in the list must remain as in a new object.
        QTest::newRow("complete") << "complete.json" << true << QString()
                                  << QVariantMap(with(untouched,
                                                      {{"traceLevel", 16},
                                                       {"tracingEnabled", true},
                                                       {"commTracing", true},
                                                       {"readTimeout", 25},
                                                       {"reportPlace", "Łódź"},
                                                       {"reportFolder", "/home/serwis/raporty"},
                                                       {"loadFolder", "/home/serwis/kopie"},
                                                       {"exportFolder", "/home/serwis/eksport"},
                                                       {"reportFormat", 2},
                                                       {"lastAddress", "10.0.0.17"},
                                                       {"deviceQueryAddress", "10.0.0.99"},
                                                       {"reportWithoutGraphics", true},
                                                       {"useAlternativeFont", true},
                                                       {"alternativeFont", "Go Mono"},
                                                       {"mainWindowMaximized", true},
                                                       {"mainWindowPosition", QPoint(40, -12)},
                                                       {"mainWindowSize", QSize(1366, 768)},
                                                       {"splitterSizes", ints({310, 1056})},
                                                       {"sortOrders", "documents=3/1"}}));
        // With no file the object keeps its made state, trace level -10 included, and not the
        // reader defaults, where the level is 0.
        QTest::newRow("missing file") << "no_such_file.json" << false << "Cannot open setting file: " << untouched;
    }
    void loadsFixtures()
    {
        QFETCH(QString, file);
        QFETCH(bool, loaded);
        QFETCH(QString, logLine);
        QFETCH(QVariantMap, expected);

        ShellRig rig;
        // Empties the log first, so that the lines counted below come from the load alone.
        rig.takeLog();
        R7Settings settings;
        const QString path = ShellRig::fixture(QStringLiteral("settings/") + file);
        QCOMPARE(settings.loadSettings(path), loaded);
        QCOMPARE(settings.filePath(), path); // kept even when loading failed
        const QVariantMap actual = snapshot(settings);
        // Compared key by key, so a failure names the setting and shows the value found. The
        // expected maps start from a full snapshot, which makes this cover the whole object.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(actual.value(it.key()) == it.value(),
                     qPrintable(QStringLiteral("%1: %2").arg(it.key(), actual.value(it.key()).toString())));
        const QStringList log = rig.takeLog();
        if (logLine.isEmpty()) {
            // A load that succeeds must also be silent: falling back to a default is not logged.
            QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(log.size(), 1);
            // The entry is compared with the expected text up to its first line break, so for the
            // invalid file with "Invalid json value: {". The next check then looks for the whole
            // text, line break included.
            QVERIFY2(log.first().startsWith(logLine.section(QLatin1Char('\n'), 0, 0)), qPrintable(log.first()));
            QVERIFY(rig.log.text().contains(logLine));
        }
    }

    // The three values set here differ from those of a new object, so the comparison catches a
    // load that resets the object before it fails as well as one that leaves it half filled.
    void failedLoadChangesNothing()
    {
        R7Settings settings;
        settings.setTraceLevel(5);
        settings.setSplitterSizes({9, 9, 9});
        settings.sortOrders()[QStringLiteral("sale")] = {4, 1};
        const QVariantMap before = snapshot(settings);
        QVERIFY(!settings.loadSettings(ShellRig::fixture(QStringLiteral("settings/invalid.json"))));
        QCOMPARE(snapshot(settings), before);

        // A loaded splitter list replaces the old one instead of extending it.
        QVERIFY(settings.loadSettings(ShellRig::fixture(QStringLiteral("settings/complete.json"))));
        QCOMPARE(settings.splitterSizes(), QVector<int>({310, 1056}));
        // Sort orders are merged, unlike the splitter list: "sale", set by hand above, survives
        // the load, and "documents" comes from the file, which makes two.
        QCOMPARE(settings.sortOrders().size(), 2);
    }

    void traceLevelSetterClamps_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("stored");
        QTest::newRow("far below") << -50 << -10;
        QTest::newRow("just below") << -11 << -10;
        QTest::newRow("floor") << -10 << -10;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("paranoid") << 99 << 99;
    }
    // The floor is -10 and nothing is cut at the top: -11 becomes -10, while 99 stays 99.
    void traceLevelSetterClamps()
    {
        QFETCH(int, level);
        QFETCH(int, stored);
        R7Settings settings;
        settings.setTraceLevel(level);
        QCOMPARE(settings.traceLevel(), stored);
    }

    // Either the flag or the argument is enough to get the alternative font. With both false the
    // answer is "Liberation Mono", even though another name is stored.
    void fontNameFollowsTheFlagOrTheArgument()
    {
        R7Settings settings;
        settings.setAlternativeFont(QStringLiteral("Go Mono"));
        QCOMPARE(settings.fontName(false), QStringLiteral("Liberation Mono"));
        QCOMPARE(settings.fontName(true), QStringLiteral("Go Mono"));
        settings.setUseAlternativeFont(true);
        QCOMPARE(settings.fontName(false), QStringLiteral("Go Mono"));
    }

    // A loaded copy is changed and saved, then read back three ways: jq gives the key order,
    // python the types and values, and a second R7Settings shows that the reader understands what
    // the writer wrote.
    void saveRoundTripsThroughIndependentReaders()
    {
        ShellRig rig;
        const QString file = rig.path(QStringLiteral("ustawienia.json"));
        // save() takes no path and writes to the file that was loaded, so the test loads a copy
        // and the fixture stays as it is.
        QVERIFY(QFile::copy(ShellRig::fixture(QStringLiteral("settings/complete.json")), file));
        R7Settings settings;
        QVERIFY(settings.loadSettings(file));
        settings.setTraceLevel(7);
        // Quotes, a backslash and a Polish letter in one value: what the writer must escape or
        // encode for other readers to get the same text.
        settings.setReportPlace(QStringLiteral("Gdańsk \"Port\" \\ 2"));
        settings.setSplitterSizes({1, 2, 3});
        // An invalid size must be written as it is, with -1 for both sides, and not be left out or
        // replaced by 0.
        settings.setMainWindowSize(QSize(-1, -1));
        settings.sortOrders()[QStringLiteral("documents")] = {11, 0};
        // This entry and the maintainer, debug and document-view values below are set although
        // they are not saved; the end of the test expects the reloaded object to lack them.
        settings.sortOrders()[QStringLiteral("sale")] = {4, 1};
        settings.setMaintainer(true);
        settings.setDebugGraphics(true);
        settings.setDocumentViewSize(QSize(640, 480));
        settings.setDocumentViewPosition(QPoint(5, 6));
        QVERIFY(settings.save());

        // keys_unsorted keeps the order of the file, where jq's plain `keys` would sort and hide a
        // changed order.
        const auto keys = ShellRig::run(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("keys_unsorted"), file});
        QCOMPARE(keys.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(keys.out).toVariant().toStringList(), kFileKeys);

        // Python tells int from float and bool from int, while Qt's JSON classes have one number
        // type: a level written as 7.0 would show here as "float". json.dumps escapes non-ASCII
        // letters, so the output does not depend on the child's locale.
        const auto python = ShellRig::run(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json,sys\n"
                            "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                            "print(json.dumps({k: type(v).__name__ for k, v in d.items()}, sort_keys=True))\n"
                            "print(json.dumps(d, sort_keys=True))\n"),
             file});
        QCOMPARE(python.exitCode, 0);
        const QList<QByteArray> lines = python.out.trimmed().split('\n');
        // The first line holds the type names, the second the values; neither can contain a raw
        // line break, so there must be exactly two.
        QCOMPARE(lines.size(), 2);
        const QJsonObject types = QJsonDocument::fromJson(lines.at(0)).object();
        const QJsonObject expectedTypes{
            {"adres_zapytania_urzadzenia", "str"},
            {"czcionka_alternatywna", "str"}, {"eksportuj_katalog", "str"},      {"laduj_katalog", "str"},
            {"okno_glowne", "dict"},          {"ostatni_adres", "str"},          {"raport_bez_grafik", "bool"},
            {"raport_katalog", "str"},        {"raport_miejsce", "str"},         {"raport_rodzaj", "int"},
            {"sledzenie_komunikacji", "bool"}, {"sledzenie_poziom", "int"},      {"sledzenie_wlaczone", "bool"},
            {"sort_dokumenty", "dict"},       {"timeout_odczytu", "int"},        {"uzyj_czcionki_alternatywnej", "bool"},
        };
        QCOMPARE(types, expectedTypes);
        const QJsonObject values = QJsonDocument::fromJson(lines.at(1)).object();
        // The position and the maximized flag come from the fixture; the size and the splitter
        // list were set above. Unchanged and changed values must therefore stand side by side in
        // the saved object.
        const QJsonObject window{{"pozycja", QJsonObject{{"x", 40}, {"y", -12}}},
                                 {"rozmiar", QJsonObject{{"h", -1}, {"w", -1}}},
                                 {"splitter", QJsonArray{1, 2, 3}},
                                 {"zmaksymalizowane", true}};
        const QJsonObject expectedValues{
            {"adres_zapytania_urzadzenia", "10.0.0.99"},
            {"czcionka_alternatywna", "Go Mono"},
            {"eksportuj_katalog", "/home/serwis/eksport"},
            {"laduj_katalog", "/home/serwis/kopie"},
            {"okno_glowne", window},
            {"ostatni_adres", "10.0.0.17"},
            {"raport_bez_grafik", true},
            {"raport_katalog", "/home/serwis/raporty"},
            {"raport_miejsce", QStringLiteral("Gdańsk \"Port\" \\ 2")},
            {"raport_rodzaj", 2},
            {"sledzenie_komunikacji", true},
            {"sledzenie_poziom", 7},
            {"sledzenie_wlaczone", true},
            {"sort_dokumenty", QJsonObject{{"kolumna", 11}, {"porzadek", 0}}},
            {"timeout_odczytu", 25},
            {"uzyj_czcionki_alternatywnej", true},
        };
        QCOMPARE(values, expectedValues);

        // What is saved loads back; what is never saved does not.
        R7Settings reloaded;
        QVERIFY(reloaded.loadSettings(file));
        // The expected state is the object in memory with the unsaved parts taken back, so a
        // setting that is saved but not read, or read wrongly, fails without being listed here.
        QVariantMap expected = snapshot(settings);
        // Of the two sort orders in memory, "documents" with column 11 and order 0 is the one that
        // reaches the file.
        expected[QStringLiteral("sortOrders")] = QStringLiteral("documents=11/0");
        for (const char *unsaved : {"maintainer", "debugGraphics", "documentViewSize", "documentViewPosition"})
            expected[QLatin1String(unsaved)] = snapshot(R7Settings()).value(QLatin1String(unsaved));
        QCOMPARE(snapshot(reloaded), expected);
    }

    void sortOrderIsWrittenOnlyForTheDocumentList()
    {
        ShellRig rig;
        R7Settings settings;
        // The load fails, and its result is left unchecked on purpose: the call is needed because
        // the object remembers the path even then, and save() writes there.
        settings.loadSettings(rig.path(QStringLiteral("ustawienia.json"))); // first start: no file yet
        settings.sortOrders()[QStringLiteral("sale")] = {4, 1};
        QVERIFY(settings.save());
        const auto has = ShellRig::run(QStringLiteral("jq"), {QStringLiteral("-c"),
                                                              QStringLiteral("[has(\"sort_dokumenty\"), has(\"sale\"), "
                                                                             ".okno_glowne.rozmiar, .sledzenie_poziom]"),
                                                              rig.path(QStringLiteral("ustawienia.json"))});
        // Without an order for "documents" the key is left out altogether, and "sale" gets none of
        // its own. The last two values are those of a new object: size -1 by -1 and trace level
        // -10, not the reader's 0.
        QCOMPARE(has.out.trimmed(), QByteArray("[false,false,{\"h\":-1,\"w\":-1},-10]"));
    }

    void failedSaveKeepsTheOldFile()
    {
        ShellRig rig;
        const QString file = rig.path(QStringLiteral("ustawienia.json"));
        QVERIFY(QFile::copy(ShellRig::fixture(QStringLiteral("settings/complete.json")), file));
        // QFile::copy takes over the permissions of the source, which may be read-only; the second
        // child below has to open this file for writing.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray old = testkit::readWholeFile(file);
        R7Settings settings;
        QVERIFY(settings.loadSettings(file));
        settings.setSplitterSizes(QVector<int>(300, 1234)); // the new file is far larger than the old one

        // The limit is the old file's exact length: a file of that size still fits, while the new
        // one, whose 300 sizes alone take 1200 digits, must run into it.
        const rlim_t limit = rlim_t(old.size());
        // The child reports through its exit code: 1 for a save that claims success, 2 for one
        // that returns false. The changes it makes in memory do not reach this process.
        const testkit::ChildResult atomic = withFileSizeLimit(limit, [&] { return settings.save() ? 1 : 2; });
        QCOMPARE(atomic.exitCode, 2);
        QVERIFY2(atomic.stdErr.contains("Cannot save to: " + file.toUtf8() + " resaon: "), atomic.stdErr.constData());
        QCOMPARE(testkit::readWholeFile(file), old);
        // A failed save must leave nothing beside the settings file either, such as a half-written
        // temporary file.
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("ustawienia.json")});

        // The same child writing the file in place, truncating it first,
        // leaves a cut file that the next start would ignore whole.
        R7Settings full = settings;
        // There is no full.json yet, so the load fails and changes just the path; the 300 sizes
        // stay in `full`, and save() writes them to the new file. This runs in the test process,
        // where no limit applies.
        full.loadSettings(rig.path(QStringLiteral("full.json")));
        QVERIFY(full.save());
        const QByteArray fresh = testkit::readWholeFile(rig.path(QStringLiteral("full.json")));
        const testkit::ChildResult truncating = withFileSizeLimit(limit, [&] {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 3;
            // The result is not looked at, as a careless writer would do: the child ends with 0
            // although part of the data is missing.
            out.write(fresh);
            out.close();
            return 0;
        });
        QCOMPARE(truncating.exitCode, 0);
        const QByteArray cut = testkit::readWholeFile(file);
        // Writing stops at the limit, which is the old file's length. Equal sizes alone would fit
        // an untouched file too, so the next check asks for other bytes that are the beginning of
        // the new content.
        QCOMPARE(cut.size(), old.size());
        QVERIFY(cut != old && fresh.startsWith(cut));
        QVERIFY(!R7Settings().loadSettings(file));
    }

    void nameCodec_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encoded"); // by python's base64 module

        // Some plain names, such as "/w==" and "YQE=", look like encoded text themselves.
        // nameCodec expects them back unchanged when read unencoded, so looking like base64 must
        // not be enough for a name to be decoded.
        const QStringList names{
            QStringLiteral("Łódź"), QStringLiteral("Kasa+1"), QStringLiteral("A=B"),     QStringLiteral("€ kasa"),
            QStringLiteral("<1>"),  QStringLiteral("Kasa 🙂"), QStringLiteral("Kasa 1"),  QStringLiteral("/w=="),
            QStringLiteral("YQE="), QStringLiteral("S2FzYSsx="), QString(),
        };
        // Labels for `names` by position: the two lists have to keep the same length and order,
        // since the loop below indexes both with the same number.
        const char *rows[] = {
            "Polish letters", "plus", "equals", "euro sign", "angle brackets", "emoji",
            "plain name written before encoding", "byte 0xFF", "control character (a, 0x01)",
            "padding that is not canonical", "empty",
        };
        // One python run for the whole table: a hexadecimal UTF-8 name a line.
        QByteArray input;
        // Hexadecimal keeps the input plain ASCII, and the empty name becomes an empty line of its
        // own instead of vanishing.
        for (const QString &name : names)
            input += name.toUtf8().toHex() + '\n';
        // The script drops just the piece after the final line break, so the blank line of the
        // empty name is still encoded, to an empty line.
        const auto python = ShellRig::run(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import base64,sys\n"
                            "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                            "    print(base64.b64encode(bytes.fromhex(line)).decode())\n")},
            input);
        const QList<QByteArray> encoded = python.out.split('\n');
        // print() ends each result with a line break, so splitting gives one piece more than there
        // are names. Checked before the loop, because a failed python run would leave too few
        // pieces to index.
        QVERIFY2(python.exitCode == 0 && encoded.size() == names.size() + 1, python.err.constData());
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(rows[i]) << names.at(i) << QString::fromLatin1(encoded.at(i));
    }
    void nameCodec()
    {
        QFETCH(QString, name);
        QFETCH(QString, encoded);
        QCOMPARE(nameToBase64(name), encoded);
        QCOMPARE(nameFromBase64(encoded), name);
        // Read unencoded, as stored before names were encoded, it comes back as given.
        QCOMPARE(nameFromBase64(name), name);
    }
};

// Runs with a QCoreApplication, so the test needs no display; nothing in it makes a widget.
QTEST_GUILESS_MAIN(SettingsTest)

#include "tst_settings.moc"
