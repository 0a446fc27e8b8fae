// The program file itself: its version block as readelf shows it, the record
// the engine reads from it, and the version the about dialog shows for it.
#include "AboutAppDialog.h"
#include "Files.h"
#include "Process.h"
#include "R7FileVersion.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"

#include <QLabel>
#include <QRegularExpression>

namespace {

QString program()
{
    return testkit::buildProgram(QStringLiteral("travek_kel"));
}

// An explicitly configured file version wins; when that setting is empty, the product version
// stands in for it.
QString fileVersion()
{
    const QString configured = QStringLiteral(R7_FILE_VERSION);
    return configured.isEmpty() ? QStringLiteral(R7_PRODUCT_VERSION) : configured;
}

QString dotted(const R7FileVersion::v &v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.third).arg(v.fourth);
}

} // namespace

class LauncherTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // recordAndAboutDialog changes the brand names on the shared application object, so its state
    // is put back here and does not leak into another test.
    void cleanupEach() override { r7guitest::restoreKelApp(); }

private slots:
    void versionBlockAsReadelfShowsIt()
    {
        const auto shown = testkit::runProcess(QStringLiteral(R7_READELF),
                                               {QStringLiteral("-p"), QStringLiteral(".r7version"), program()});
        QVERIFY2(shown.exitCode == 0, shown.err.constData());
        const QString text = QString::fromUtf8(shown.out);
        for (const QString &line : {QStringLiteral("ProductName=") + QStringLiteral(R7_PRODUCT_NAME),
                                    QStringLiteral("ProductVersion=") + QStringLiteral(R7_PRODUCT_VERSION),
                                    QStringLiteral("FileVersion=") + fileVersion()})
            QVERIFY2(text.contains(line), qPrintable(text));
        // The product name is escaped so that punctuation in it matches literally. The day of the
        // month takes two characters, the first a space for days below 10, and the brackets at the
        // end must not be empty.
        const QRegularExpression description(
            QStringLiteral("FileDescription=%1 \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4} \\(.+\\)")
                .arg(QRegularExpression::escape(QStringLiteral(R7_PRODUCT_NAME))));
        QVERIFY2(description.match(text).hasMatch(), qPrintable(text));

        // Kept in the file, never loaded: no "A" among the section's flags.
        const auto sections
            = testkit::runProcess(QStringLiteral(R7_READELF), {QStringLiteral("-S"), QStringLiteral("-W"), program()});
        QVERIFY2(sections.exitCode == 0, sections.err.constData());
        const QString table = QString::fromUtf8(sections.out);
        // -W keeps each section on one line. After PROGBITS the pattern skips address, offset,
        // size and entry size, then captures the flags. With no flags set, the capture takes the
        // next column, a number, which holds no "A" either.
        const QRegularExpressionMatch row
            = QRegularExpression(QStringLiteral("\\.r7version\\s+PROGBITS\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\S*)\\s"))
                  .match(table);
        QVERIFY2(row.hasMatch(), qPrintable(table));
        QVERIFY2(!row.captured(1).contains(QLatin1Char('A')), qPrintable(row.captured(0)));
    }

    void recordAndAboutDialog()
    {
        R7FileVersion record(program());
        QCOMPARE(record.getProductName(), QStringLiteral(R7_PRODUCT_NAME));
        QCOMPARE(dotted(record.fileVersion()), fileVersion());
        // Only the major number of the product version is compared with the configured text.
        const QStringList parts = QStringLiteral(R7_PRODUCT_VERSION).split(QLatin1Char('.'));
        QCOMPARE(QString::number(record.productVersion().major), parts.value(0, QStringLiteral("0")));

        r7guitest::kelApp()->setBrandNames(&record);
        AboutAppDialog dialog(nullptr);
        const R7FileVersion::v &v = record.productVersion();
        // The label has no dot between the second and third numbers: 3, 1 and 4 show as "Wersja :
        // 3.14".
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("m_wersja"))->text(),
                 QStringLiteral("Wersja : %1.%2%3").arg(v.major).arg(v.minor).arg(v.third));
    }
};

R7_KELAPP_TEST_MAIN(LauncherTest)
#include "tst_launcher.moc"
