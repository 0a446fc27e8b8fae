// The font tree: each of its files is byte for byte the packaged one, stored
// as intended, and registers the family fontconfig reads from the same file;
// rcc lists exactly those paths; registering twice changes nothing; the family
// names the engine asks for resolve to the packaged fonts; loading the library
// brings the tree and unloading takes it away.
#include "r7shdata.h"

#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRawFont>
#include <QResource>
#include <QTest>

namespace {

// One expected font: its name below ":/fonts/", the family and style it must report, and how it
// must be stored. The kTree rows drive the per-file test and the listing test, and supply the
// fonts for the resolving test.
struct Row
{
    const char *path;
    const char *family;
    const char *style;
    // Expected storage in the resource, not a property of the font: true for monoid-bold and
    // monoid-italic, false for the other rows.
    bool zlib;
};

// Family and style as the font files name them (fc-query agrees, checked below).
const Row kTree[] = {
    {"OpenSans-Regular.ttf", "Open Sans", "Regular", false},
    {"OpenSans-Italic.ttf", "Open Sans", "Italic", false},
    {"OpenSans-Bold.ttf", "Open Sans", "Bold", false},
    {"OpenSans-BoldItalic.ttf", "Open Sans", "Bold Italic", false},
    {"OpenSans-Light.ttf", "Open Sans", "Light", false},
    {"OpenSans-LightItalic.ttf", "Open Sans", "Light Italic", false},
    {"OpenSans-SemiBold.ttf", "Open Sans", "Semibold", false},
    {"OpenSans-SemiBoldItalic.ttf", "Open Sans", "Semibold Italic", false},
    {"OpenSans-ExtraBold.ttf", "Open Sans", "Extrabold", false},
    {"OpenSans-ExtraBoldItalic.ttf", "Open Sans", "Extrabold Italic", false},
    {"LiberationMono-Regular.ttf", "Liberation Mono", "Regular", false},
    {"LiberationMono-Italic.ttf", "Liberation Mono", "Italic", false},
    {"LiberationMono-Bold.ttf", "Liberation Mono", "Bold", false},
    {"LiberationMono-BoldItalic.ttf", "Liberation Mono", "Bold Italic", false},
    {"monoid-regular.ttf", "Monoid", "Regular", false},
    {"monoid-bold.ttf", "Monoid", "Bold", true},
    {"monoid-italic.ttf", "Monoid", "Italic", true},
    {"monoid-tight.ttf", "Monoid Tight", "Regular", false},
    {"monoid-italic-tight.ttf", "Monoid Tight", "Italic", false},
    {"Go-Mono-Bold.ttf", "Go Mono", "Bold", false},
    {"Go-Mono-Italic.ttf", "Go Mono", "Italic", false},
    {"Go-Mono-Bold-Italic.ttf", "Go Mono", "Bold Italic", false},
    {"JetBrainsMono-Regular.ttf", "JetBrains Mono", "Regular", false},
    {"JetBrainsMono-Bold.ttf", "JetBrains Mono", "Bold", false},
    {"JetBrainsMono-Light.ttf", "JetBrains Mono", "Light", false},
    {"JetBrainsMono-ExtraLight.ttf", "JetBrains Mono", "ExtraLight", false},
    {"JetBrainsMono-Medium.ttf", "JetBrains Mono", "Medium", false},
    {"JetBrainsMono-SemiBold.ttf", "JetBrains Mono", "SemiBold", false},
    {"JetBrainsMono-ExtraBold.ttf", "JetBrains Mono", "ExtraBold", false},
};

// Resource name to packaged file, as the build configured the tree.
QMap<QString, QString> packagedFiles()
{
    // Stays empty when the table cannot be opened, which the count in initTestCase then reports.
    QMap<QString, QString> files;
    QFile table(qEnvironmentVariable("R7_FONT_TABLE"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return files;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('|');
        // The empty piece after the last newline has a single part and is dropped. Columns after
        // the second are ignored, and a repeated resource name replaces the earlier entry, so the
        // count falls short.
        if (parts.size() >= 2)
            files.insert(QString::fromUtf8(parts.at(0)), QString::fromUtf8(parts.at(1)));
    }
    return files;
}

// A file that cannot be opened and an empty one give the same result, so a caller that compares
// two files must also check that the bytes are not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the program's standard output. A failed start, a time-out or a non-zero exit gives
// "failed: " and the error output instead, so the caller's comparison fails and shows the reason.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray("failed: ") + process.readAllStandardError();
    return process.readAllStandardOutput();
}

// The tree's whole listing and contents, to compare before and after.
QByteArray treeFingerprint()
{
    // Names are listed in sorted order, so two fingerprints of the same tree are equal. Each file
    // adds one line with its name and a hash of its contents.
    QByteArray all;
    const QStringList names = QDir(QStringLiteral(":/fonts")).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names)
        all += name.toUtf8() + ':' + QByteArray::number(qHash(readAll(QStringLiteral(":/fonts/") + name))) + '\n';
    return all;
}

} // namespace

// Application fonts and substitutes belong to the whole process, not to one test. The tests
// therefore remove the fonts they add, and askedFamiliesResolve sets the substitutes to what its
// row needs.
class ShdataTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("R7_MINIMAL_FONTS"))
            qInfo("Running with only the DejaVu fonts installed");
        R7_REQUIRE_ENVIRONMENT("R7_FONT_TABLE");
        R7_REQUIRE_ENVIRONMENT("R7_FONT_QRC");
        R7_REQUIRE_ENVIRONMENT("R7_SHDATA_LIBRARY");
        // Both the list above and the build's table must hold 29 fonts, so adding or dropping one
        // means changing both of them and these numbers together.
        QCOMPARE(int(std::size(kTree)), 29);
        QCOMPARE(packagedFiles().size(), 29);
    }

    void treeMatchesThePackagedFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("zlib");
        // Each row is named after its file, so a failure names the font and a single font can be
        // run alone.
        for (const Row &row : kTree)
            QTest::newRow(row.path) << QString::fromLatin1(row.path) << QString::fromLatin1(row.family)
                                    << QString::fromLatin1(row.style) << row.zlib;
    }
    void treeMatchesThePackagedFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, family);
        QFETCH(QString, style);
        QFETCH(bool, zlib);

        const QString resource = QStringLiteral(":/fonts/") + path;
        const QString packaged = packagedFiles().value(path);
        // A font absent from the table gives an empty path, which is caught here before that path
        // is read or handed to fc-query.
        QVERIFY(!packaged.isEmpty());
        const QByteArray bytes = readAll(resource);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(bytes == readAll(packaged)); // opened transparently, compressed or not
        // The bytes read above are already unpacked, so the way the file is stored has to be asked
        // of QResource.
        QCOMPARE(QResource(resource).compressionAlgorithm(),
                 zlib ? QResource::ZlibCompression : QResource::NoCompression);

        // QRawFont is built from these bytes alone, so an installed font of the same family cannot
        // stand in for the packaged one.
        const QRawFont raw(bytes, 12);
        QVERIFY(raw.isValid());
        QCOMPARE(raw.familyName(), family);
        // The first family and first style come back joined by "|", for example "Monoid
        // Tight|Italic", so one comparison covers both. The newline the format adds is trimmed
        // off.
        const QString fc = QString::fromUtf8(
            run(QStringLiteral("fc-query"), {QStringLiteral("-f"), QStringLiteral("%{family[0]}|%{style[0]}\\n"),
                                             packaged}).trimmed());
        QCOMPARE(fc, family + QLatin1Char('|') + style);

        // The id is negative when the font cannot be loaded. The family is looked for in a list
        // because one font may register more than one name.
        const int id = QFontDatabase::addApplicationFontFromData(bytes);
        QVERIFY(id >= 0);
        QVERIFY2(QFontDatabase::applicationFontFamilies(id).contains(family),
                 qPrintable(QFontDatabase::applicationFontFamilies(id).join(QLatin1Char(','))));
        QFontDatabase::removeApplicationFont(id);
    }

    void rccListsExactlyTheTree()
    {
        // Each output line holds the resource path, a tab and the source file; only the path is
        // kept.
        const QByteArray mapping = run(QStringLiteral(R7_RCC), {QStringLiteral("--list-mapping"),
                                                                qEnvironmentVariable("R7_FONT_QRC")});
        QStringList listed;
        for (const QByteArray &line : mapping.split('\n')) {
            if (!line.trimmed().isEmpty())
                listed << QString::fromUtf8(line.split('\t').first());
        }
        QStringList expected;
        for (const Row &row : kTree)
            expected << QStringLiteral(":/fonts/") + QLatin1String(row.path);
        // The order of the entries carries no meaning, so both sides are sorted. Comparing lists
        // and not sets also shows a path listed twice.
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        // The same paths are now read from the registered tree, so the resource description, the
        // linked library and kTree must all agree.
        QStringList inTree = QDir(QStringLiteral(":/fonts")).entryList(QDir::Files);
        for (QString &name : inTree)
            name.prepend(QStringLiteral(":/fonts/"));
        inTree.sort();
        QCOMPARE(inTree, expected);
    }

    void registeringTwiceChangesNothing()
    {
        // Loading the library has already registered the tree, so both calls below meet a tree
        // that is present.
        const QByteArray before = treeFingerprint();
        r7shdata_init();
        r7shdata_init();
        QCOMPARE(treeFingerprint(), before);
    }

    void askedFamiliesResolve_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("substitutes");
        QTest::addColumn<QString>("family"); // empty: anything but Monoid
        QTest::addColumn<bool>("fixedPitch");

        // The counterpart to the next row: without substitutes the same name must not lead to
        // Monoid, which shows that the substitutes do the work. Its fixedPitch value is not
        // checked, as the replacement font depends on the machine.
        QTest::newRow("Monoid Italic without substitutes") << "Monoid Italic" << true << false << false << QString()
                                                           << false;
        QTest::newRow("Monoid Italic") << "Monoid Italic" << true << false << true << "Monoid" << true;
        QTest::newRow("Monoid Tight Italic") << "Monoid Tight Italic" << true << false << true << "Monoid Tight" << true;
        QTest::newRow("Monoid bold") << "Monoid" << false << true << true << "Monoid" << true;
        QTest::newRow("Monoid Tight") << "Monoid Tight" << false << false << true << "Monoid Tight" << true;
        QTest::newRow("Liberation Mono") << "Liberation Mono" << false << false << true << "Liberation Mono" << true;
        QTest::newRow("Go Mono italic") << "Go Mono" << true << false << true << "Go Mono" << true;
        QTest::newRow("Open Sans") << "Open Sans" << false << false << true << "Open Sans" << false;
        QTest::newRow("JetBrains Mono") << "JetBrains Mono" << false << false << true << "JetBrains Mono" << true;
    }
    void askedFamiliesResolve()
    {
        QFETCH(QString, asked);
        QFETCH(bool, italic);
        QFETCH(bool, bold);
        QFETCH(bool, substitutes);
        QFETCH(QString, family);
        QFETCH(bool, fixedPitch);

        QVector<int> ids;
        for (const Row &row : kTree)
            ids << QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(row.path));
        // An id of -1 marks a font that did not load; with one missing, the result would depend on
        // what the machine has installed.
        QVERIFY(!ids.contains(-1));
        if (substitutes) {
            r7shdata_installSubstitutes();
            r7shdata_installSubstitutes();
            // Qt keeps substitutes in lower case; installing twice adds nothing.
            QCOMPARE(QFont::substitutes(QStringLiteral("Monoid Italic")), QStringList{QStringLiteral("monoid")});
        } else {
            // Substitutes set by an earlier row would still be in force, so they are removed and
            // the row gives the same result in any order.
            QFont::removeSubstitutions(QStringLiteral("Monoid Italic"));
            QFont::removeSubstitutions(QStringLiteral("Monoid Tight Italic"));
        }

        QFont font(asked, 12);
        font.setItalic(italic);
        font.setBold(bold);
        // QFontInfo describes the font that was matched, while QFont would only repeat what was
        // asked for.
        const QFontInfo info(font);
        if (family.isEmpty()) {
            // The prefix also rules out "Monoid Tight".
            QVERIFY2(!info.family().startsWith(QLatin1String("Monoid")), qPrintable(info.family()));
        } else {
            QCOMPARE(info.family(), family);
            QCOMPARE(info.italic(), italic);
            QCOMPARE(info.bold(), bold);
            QCOMPARE(info.fixedPitch(), fixedPitch);
        }
        // The next row registers the fonts again, so none may be left over.
        for (int id : ids)
            QFontDatabase::removeApplicationFont(id);
    }

    void loadingTheLibraryBringsTheTree()
    {
        // This test is linked to the library, so the tree is present from the start and its
        // absence cannot be seen here. The probe is a separate process that loads the library
        // itself.
        const QByteArray out = run(testkit::buildProgram(QStringLiteral("shdata_load_probe")),
                                   {qEnvironmentVariable("R7_SHDATA_LIBRARY")});
        // The probe reports the unpacked length, so it must equal the size of the packaged file
        // although monoid-bold is stored compressed. The tree is absent before loading, present
        // after it and gone after unloading.
        const qint64 size = QFileInfo(packagedFiles().value(QStringLiteral("monoid-bold.ttf"))).size();
        QCOMPARE(out.trimmed(), QStringLiteral("before=0 loaded=1 size=%1 unloaded=0").arg(size).toUtf8());
    }
};

// Fonts need a GUI application object, which QTEST_GUILESS_MAIN would not create.
QTEST_MAIN(ShdataTest)

#include "tst_shdata.moc"
