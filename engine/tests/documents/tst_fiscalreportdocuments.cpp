// Fiscal-report documents (record 0x80): their records 0x81 to 0x8E, the
// certificate block read once from the archive's "FMEM/CERT.DAT", and the
// address and data-sending blocks the configuration reports print.

#include "DeviceBuilder.h"
#include "LogCapture.h"
#include "Process.h"
#include "R7CacheArchive.h"
#include "R7GuiTest.h"
#include "R7KelAppTestMain.h"
#include "R7OnlinePeriodReportFM.h"
#include "R7ProtMemFile.h"
#include "R7StringFormatter.h"
#include "R7VatTab.h"
#include "RecordRig.h"

#include <QTemporaryDir>

using namespace recrig;
using namespace testkit;

namespace {

// Counted from 2000-01-01 and not from 1970: 8780 days * 86400 + 10 hours * 3600 = 758628000.
constexpr quint32 kSeconds = 758628000; // 2024-01-15 10:00 UTC, 11:00 in Poland

// The lines after the header block, whose last line is a single blank.
QStringList reportBody(const docrig::Rendered &out)
{
    const QStringList lines = docrig::flatten(out.lines);
    const int blank = lines.indexOf(QStringLiteral(" "));
    // Cuts at the first single-blank line only, so later ones, such as those the 0x8D rows expect,
    // stay in the result. If there is none, all lines are returned, and a failed comparison then
    // shows the whole document.
    return blank < 0 ? lines : QStringList(lines.mid(blank + 1));
}

// Puts the opening 0x80 record in front of the given ones. Its kind is the report kind named in
// the rows, and its time is fixed so that the output does not depend on the clock.
docrig::Records report(qint8 kind, const docrig::Records &records)
{
    docrig::Records all{{0x80, summary::event(kind, kSeconds, 7)}};
    all.insert(all.end(), records.begin(), records.end());
    return all;
}

// Expected lines for a 0x8C record with command CMD1, check value 1 and mask 0x11; only the state
// and the presence of the invoice lines vary. Label and value fill 40 columns, for example 14 + 26
// in the first line.
QStringList sendSettingsLines(const QString &state, bool invoices)
{
    QStringList lines{QStringLiteral("  Kod komendy ") + R(QStringLiteral("CMD1"), 26),
                      QStringLiteral("  Wysyłka EventHub") + R(state, 22),
                      QStringLiteral("  Sprawdzanie WebApi") + R(QStringLiteral("1"), 20),
                      P(QStringLiteral("  Szczegółowa wysyłka danych:"))};
    // Pads the answer so that it ends at column 40 whatever the label's length. "Paragon" with its
    // indent takes 11 columns, which leaves 29.
    const auto kind = [](const QString &label, bool yes) {
        const QString left = QStringLiteral("    ") + label;
        return left + R(yes ? QStringLiteral("TAK") : QStringLiteral("NIE"), 40 - left.size());
    };
    // The answers follow the mask 0x11, which has bits 0 and 4 set: the receipt is the first entry
    // and the daily report the fifth.
    lines << kind(QStringLiteral("Paragon"), true) << kind(QStringLiteral("Paragon anulowany"), false);
    // Leaving out the two invoice lines does not move the entries after them. The daily report
    // still answers yes from bit 4, although it is then the third line shown.
    if (invoices)
        lines << kind(QStringLiteral("Faktura"), false) << kind(QStringLiteral("Faktura anulowana"), false);
    lines << kind(QStringLiteral("Raport dobowy"), true) << kind(QStringLiteral("Wydruk niefiskalny"), false)
          << kind(QStringLiteral("Zdarzenie"), false) << kind(QStringLiteral("Raport fiskalizacji"), false);
    return lines;
}

// Six labels of 15 columns, each followed by a value field of 25. The values are those of
// addressTexts in the same order, so the two functions must be changed together.
QStringList addressLines()
{
    return {QStringLiteral("  Kod pocztowy:") + R(QStringLiteral("00-001"), 25),
            QStringLiteral("  Miejscowość :") + R(QStringLiteral("Warszawa"), 25),
            QStringLiteral("  Poczta      :") + R(QStringLiteral("Warszawa"), 25),
            QStringLiteral("  Ulica       :") + R(QStringLiteral("Długa"), 25),
            QStringLiteral("  Numer domu  :") + R(QStringLiteral("1"), 25),
            QStringLiteral("  Numer lokalu:") + R(QStringLiteral("2a"), 25)};
}

// The order is fixed by position: postal code, town, post office, street, house and flat. The
// numbers are text, since a flat can be "2a".
QStringList addressTexts()
{
    return {QStringLiteral("00-001"), QStringLiteral("Warszawa"), QStringLiteral("Warszawa"),
            QStringLiteral("Długa"),  QStringLiteral("1"),        QStringLiteral("2a")};
}

// The bytes count from 0x00 to 0x1F. All are different, so a lost, repeated or swapped byte shows
// up in the hex, and the zero at the front catches code that would treat the sum as a terminated
// string.
QByteArray sum32()
{
    QByteArray sum(32, '\0');
    for (int i = 0; i < 32; ++i)
        sum[i] = char(i);
    return sum;
}

// Splits text into lines of at most width characters, and the last may be shorter. The lead is not
// counted in width, so a lead of 2 goes with a width of 38 to fill 40 columns. Empty text gives an
// empty list.
QStringList pieces(const QString &text, int width, const QString &lead = QString())
{
    QStringList out;
    for (int at = 0; at < text.size(); at += width)
        out << P(lead + text.mid(at, width));
    return out;
}

} // namespace

// The table in records_data covers records that need no archive. certificateBlock and pictures use
// the archives prepared in initCase, and staticBlocks calls the renderer's static print functions
// without rendering a document. The helpers above build the expected lines, so a change in wording
// or width is made there once for several tests.
class FiscalReportDocumentsTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    // Declared before the archives on purpose to be kept first: members are destroyed in reverse
    // order, so both archives are gone before the directory with their files is removed.
    QTemporaryDir m_dir;
    R7CacheArchive m_withCertificates;
    R7CacheArchive m_withoutCertificates;

    // Writes two device caches and opens them for the tests. A failed QVERIFY returns from this
    // function at once, so no archive is opened when its file could not be written.
    void initCase() override
    {
        QVERIFY(m_dir.isValid());
        DeviceBuilder physical(DeviceBuilder::standardPhysical());
        QVERIFY(physical.writeCacheZip(m_dir.filePath(QStringLiteral("physical"))));
        QVERIFY(m_withCertificates.open(m_dir.filePath(QStringLiteral("physical"))));
        // certificateBlock depends on this file being in one archive and absent from the other.
        // Checking both here makes a changed device builder fail at its source and not as a
        // puzzling difference in printed lines.
        QVERIFY(m_withCertificates.indexOf(QStringLiteral("FMEM/CERT.DAT")) >= 0);
        DeviceBuilder virtualDevice(DeviceBuilder::standardVirtual());
        QVERIFY(virtualDevice.writeCacheZip(m_dir.filePath(QStringLiteral("virtual"))));
        QVERIFY(m_withoutCertificates.open(m_dir.filePath(QStringLiteral("virtual"))));
        QVERIFY(m_withoutCertificates.indexOf(QStringLiteral("FMEM/CERT.DAT")) < 0);
    }

private slots:
    void fontsResolve() { DOCRIG_REQUIRE_FONTS(); }

    void records_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<docrig::Records>("records");
        QTest::addColumn<QStringList>("expected");

        const std::array<quint16, 7> rates{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF};
        R7StringFormatter vat;
        // The expected lines come from the period report's own VAT section, so the row requires
        // both reports to print rates alike. A change of wording there moves both sides of the
        // comparison.
        R7OnlinePeriodReportFM::BFPrnVatSection(&vat, toTab(std::vector<quint16>(rates.begin(), rates.end())));
        // The text line and the 'A' record do not appear in the expected output, yet they must not
        // end up among the unhandled records, which records() requires to be empty.
        QTest::newRow("kind 3: rates, other records passed over")
            << 0 << quint64(0)
            << report(3, {{0x81, records::vatRates(rates)}, {0x0A, summary::line(QStringLiteral("nie"))}, {'A', QByteArray(92, '\0')}})
            << vat.lines();
        // The two times are one hour apart and are expected in Polish local time, 11:00 and 12:00,
        // not in UTC.
        QTest::newRow("kind 4: date change") << 0 << quint64(0) << report(4, {{0x82, records::dateChange(kSeconds, kSeconds + 3600)}})
                                             << QStringList{QStringLiteral("  z 2024-01-15 11:00 na 2024-01-15 12:00")};
        // The label takes 29 of 40 columns. The first 10 characters of the address follow it after
        // one blank, and the other 19 go on the next line, indented by 2.
        const QString repository = QStringLiteral("https://repo.test.invalid/api");
        QTest::newRow("kind 5: currency, repository")
            << 1 << quint64(0)
            << report(5, {{0x83, records::fixedText(QStringLiteral("EUR"), 3)}, {0x84, records::fixedText(repository, 100)}})
            << QStringList{QStringLiteral("  Waluta ewidencyjna: EUR"),
                           QStringLiteral("  Adres serwera repozytorium:") + R(repository.left(10), 11),
                           P(QStringLiteral("  ") + repository.mid(10))};
        // 32 bytes give 64 hex digits. In the normal form 22 stand beside the label and the
        // remaining 42 are split into 38 and 4. The three-line form has no label on those lines
        // and splits them into 40 and 24.
        const QString hex = QString::fromLatin1(sum32().toHex().toUpper());
        const docrig::Records program{{0x85, records::program(QStringLiteral("FW-TEST 1.2.3"), sum32())},
                                      {0x86, records::byteMark(1)},
                                      {0x86, records::byteMark(0)},
                                      {0x87, records::number32(2)},
                                      {0x88, records::fixedText(QStringLiteral("SRV-0042"), 20)},
                                      {0x89, records::fixedText(QStringLiteral("https://fw.test"), 140)}};
        const QStringList service{QStringLiteral("  Tryb serwisowy: WEJŚCIE"), QStringLiteral("  Tryb serwisowy: WYJŚCIE"),
                                  QStringLiteral("  Numer pamięci chronionej: 2"), QStringLiteral("  ID serwisanta: SRV-0042"),
                                  QStringLiteral("  Adres serwera aktualizacji:") + R(QStringLiteral("https://fw"), 11),
                                  P(QStringLiteral("  .test"))};
        QTest::newRow("kind 7: program and service")
            << 0 << quint64(0) << report(7, program)
            << QStringList{QStringLiteral("  Nazwa programu pracy:") + R(QStringLiteral("FW-TEST 1.2.3"), 17),
                           QStringLiteral("  Suma kontrolna:") + R(hex.left(22), 23)} +
                   pieces(hex.mid(22), 38, QStringLiteral("  ")) + service;
        // Flag 0x2000000 changes how the 0x85 record is set out, so only that first record of the
        // list is rendered.
        QTest::newRow("kind 7: program, three-line form")
            << 0 << quint64(0x2000000) << report(7, {program.front()})
            << QStringList{P(QStringLiteral("  NAZWA I WERSJA PROGRAMU PRACY")), R(QStringLiteral("FW-TEST 1.2.3"))} + pieces(hex, 40);
        // The state 0xFFFFFFFF prints as Offline and 0 as Online, while another value, such as 5
        // below, is printed as a number.
        const docrig::Records settings{{0x8B, records::address(addressTexts())},
                                       {0x8C, records::sendSettings(QStringLiteral("CMD1"), 0xFFFFFFFFu, 1, 0x11)}};
        QTest::newRow("kind 8: address, offline") << 1 << quint64(0) << report(8, settings)
                                                  << addressLines() + sendSettingsLines(QStringLiteral("Offline"), true);
        // Layout 2 leaves out the two invoice lines. The same command and mask are used, so the
        // other answers must stay as they were.
        QTest::newRow("kind 8: online, layout 2")
            << 2 << quint64(0) << report(8, {{0x8C, records::sendSettings(QStringLiteral("CMD1"), 0, 1, 0x11)}})
            << sendSettingsLines(QStringLiteral("Online"), false);
        QTest::newRow("kind 8: state 5")
            << 0 << quint64(0) << report(8, {{0x8C, records::sendSettings(QStringLiteral("CMD1"), 5, 1, 0x11)}})
            << sendSettingsLines(QStringLiteral("5"), true);
        // The second record differs in all its values, yet none of them is printed: the first
        // one's block appears in both places. This agrees with printSendSettings, which is given
        // the whole file and not a single record.
        QTest::newRow("kind 8: the first 0x8C twice")
            << 0 << quint64(0)
            << report(8, {{0x8C, records::sendSettings(QStringLiteral("CMD1"), 5, 1, 0x11)},
                          {0x8C, records::sendSettings(QStringLiteral("CMD2"), 0, 0, 0)}})
            << sendSettingsLines(QStringLiteral("5"), true) + sendSettingsLines(QStringLiteral("5"), true);
        sale::Rec8Dg qr;
        qr.byte0 = 1;
        // In hundredths, so the threshold prints as 100,00.
        qr.amount = 10000;
        QTest::newRow("0x8D on") << 0 << quint64(0) << report(5, {{0x8D, sale::payload(qr)}})
                                 << QStringList{QStringLiteral(" "), QStringLiteral("  Drukowanie QR code:"),
                                                QStringLiteral("  Włączone od wartości: 100,00")};
        // With the byte at 0 the amount is still in the record but is not printed.
        qr.byte0 = 0;
        QTest::newRow("0x8D off") << 0 << quint64(0) << report(5, {{0x8D, sale::payload(qr)}})
                                  << QStringList{QStringLiteral(" "), QStringLiteral("  Drukowanie QR code:"), QStringLiteral("  Wyłączone")};
        // 30 bytes give 60 hex digits, printed as lines of 40 and 20 without a label or indent.
        const QByteArray key = QByteArray::fromHex("3082010a0282010100c3a1") + QByteArray(20, '\x5a');
        QTest::newRow("0x8E key") << 0 << quint64(0) << report(15, {{0x8E, summary::publicKey(key)}})
                                  << pieces(QString::fromLatin1(key.toHex().toUpper()), 40);
        // With no archive only the heading line is printed. The offset is written as eight
        // lower-case hex digits, unlike the keys and sums, which are in capitals.
        QTest::newRow("0x8A TLS without archive") << 0 << quint64(0) << report(15, {{0x8A, summary::keyReference(0x1A2B, 0)}})
                                                  << QStringList{QStringLiteral("  Typ: TLS Offset: 0x00001a2b")};
        // Layout 2 prints the key type without an offset. The second argument of keyReference
        // selects the type, 0 for TLS and 1 for ENC.
        QTest::newRow("0x8A layout 2") << 2 << quint64(0) << report(15, {{0x8A, summary::keyReference(0x1A2B, 1)}})
                                       << QStringList{QStringLiteral("  Typ: ENC")};
    }
    void records()
    {
        QFETCH(int, layout);
        QFETCH(quint64, flags);
        QFETCH(docrig::Records, records);
        QFETCH(QStringList, expected);
        Setup setup;
        setup.layout = quint32(layout);
        setup.flags = flags;
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(setup.layout, setup.flags);
        // Layout 2 is rendered here as a virtual device, which has to be set before the parameters
        // are handed to the renderer.
        params.deviceDescription.setIsVirtual(layout == 2);
        renderer.setParams(params);
        const docrig::Rendered out = docrig::renderWith(renderer, docrig::document(records), path());
        QVERIFY(out.ok);
        RECRIG_COMPARE_LINES(reportBody(out), expected);
        // Records that print nothing must still be known to the renderer, so silence alone is not
        // enough to pass.
        QVERIFY(renderer.unhandledRecords().empty());
    }

    // The certificate at the key's offset, from the archive's CERT.DAT read
    // at the first 0x8A of the renderer; a missing file is tried again.
    void certificateBlock()
    {
        // Passes the certificate through openssl from DER to DER, so the expected bytes come from
        // an independent parser. The test needs the openssl program, and the exit code is checked
        // before its output is used.
        const ProcessResult der = runProcess(QStringLiteral("openssl"),
                                             {QStringLiteral("x509"), QStringLiteral("-inform"), QStringLiteral("DER"),
                                              QStringLiteral("-outform"), QStringLiteral("DER")},
                                             DeviceBuilder::deviceACertificate());
        QCOMPARE(der.exitCode, 0);
        const QString hex = QString::fromLatin1(der.out.toHex().toUpper());

        // Created before the first render, because the test counts the messages logged while the
        // documents are drawn.
        testkit::LogCapture log;
        R7KELDocumentRenderer renderer;
        R7KELReportParams params = docrig::deviceParams(0, 0, &m_withCertificates);
        renderer.setParams(params);
        const QByteArray present = docrig::document(report(15, {{0x8A, summary::keyReference(0, 1)}}));
        // No certificate is found at this offset, so only the heading line may be printed, even
        // though the archive has been read by then.
        const QByteArray absent = docrig::document(report(15, {{0x8A, summary::keyReference(0x1A2B, 0)}}));
        const docrig::Rendered first = docrig::renderWith(renderer, present, path());
        QVERIFY(first.ok);
        const QStringList lines = reportBody(first);
        QCOMPARE(lines.first(), QStringLiteral("  Typ: ENC Offset: 0x00000000"));
        QStringList certificate = lines.mid(1);
        // Removes the padding and joins the lines, so the comparison covers the whole certificate
        // without depending on where it is broken. The width of 40 is checked separately on the
        // first line.
        for (QString &line : certificate)
            line = line.trimmed();
        QCOMPARE(certificate.join(QString()), hex);
        QCOMPARE(lines.at(1).size(), 40);
        const docrig::Rendered second = docrig::renderWith(renderer, absent, path());
        RECRIG_COMPARE_LINES(reportBody(second), QStringList{QStringLiteral("  Typ: TLS Offset: 0x00001a2b")});
        QVERIFY(docrig::renderWith(renderer, present, path()).ok);
        // Three renders with one renderer, including the one whose offset had no match, must log a
        // single read.
        QCOMPARE(log.messages().filter(QStringLiteral("Certificates read from FMEM/CERT.DAT")).size(), 1);

        testkit::LogCapture missingLog;
        // A new renderer is needed, as the first one already holds the certificates it read.
        R7KELDocumentRenderer missing;
        R7KELReportParams noCertificates = docrig::deviceParams(0, 0, &m_withoutCertificates);
        missing.setParams(noCertificates);
        const docrig::Rendered none = docrig::renderWith(missing, present, path());
        RECRIG_COMPARE_LINES(reportBody(none), QStringList{QStringLiteral("  Typ: ENC Offset: 0x00000000")});
        QVERIFY(docrig::renderWith(missing, present, path()).ok);
        // Two renders give two messages, so a failed read is not remembered the way a successful
        // one is.
        QCOMPARE(missingLog.messages().filter(QStringLiteral("No readable FMEM/CERT.DAT")).size(), 2);
    }

    // The configuration reports print the blocks with their own formatter.
    void staticBlocks()
    {
        R7DeviceDescription device;
        device.setEclayout(1);
        R7ProtMemFile file;
        // The plain line comes first so that the print functions have to find their records by
        // type and not by position.
        QVERIFY(file.parse(docrig::document(report(8, {{0x0A, summary::line(QStringLiteral("x"))},
                                                       {0x8B, records::address(addressTexts())},
                                                       {0x8C, records::sendSettings(QStringLiteral("CMD1"), 0, 1, 0x11)}})),
                           device));
        R7StringFormatter formatter;
        R7KELDocumentRenderer::printAddress(&formatter, &file);
        QCOMPARE(formatter.lines(), addressLines());
        // The formatter collects lines, so it is emptied before each block that is compared in
        // full.
        formatter.Clear();
        const QStringList texts = addressTexts();
        R7KELDocumentRenderer::printAddressList(&formatter, &texts);
        QCOMPARE(formatter.lines(), addressLines());
        formatter.Clear();
        // The file was parsed with layout 1, yet the invoice lines are left out. The layout in the
        // parameters decides this, not the one used for parsing.
        R7KELReportParams params = docrig::deviceParams(2);
        R7KELDocumentRenderer::printSendSettings(&formatter, &file, &params);
        QCOMPARE(formatter.lines(), sendSettingsLines(QStringLiteral("Online"), false));
        formatter.Clear();
        params = docrig::deviceParams(0);
        R7KELDocumentRenderer::printSendSettings(&formatter, &file, &params);
        QCOMPARE(formatter.lines(), sendSettingsLines(QStringLiteral("Online"), true));
        // Short lists and absent records give empty values, never a crash.
        formatter.Clear();
        const QStringList two{QStringLiteral("00-001"), QStringLiteral("Kraków")};
        R7KELDocumentRenderer::printAddressList(&formatter, &two);
        // Two texts still give all six lines, with the four missing values empty.
        QCOMPARE(formatter.lines().size(), 6);
        R7ProtMemFile empty;
        R7KELDocumentRenderer::printAddress(&formatter, &empty);
        // Neither call is followed by a check: it is enough that they return when the file has no
        // records and the parameters are null.
        R7KELDocumentRenderer::printSendSettings(&formatter, &empty, nullptr);
    }

    // A fiscal-report document of each layout, for a person to look at.
    void pictures()
    {
        for (int layout = 0; layout <= 2; ++layout) {
            R7KELDocumentRenderer renderer;
            R7KELReportParams params = docrig::deviceParams(quint32(layout), 0, &m_withCertificates);
            renderer.setParams(params);
            // State 5 and the key at offset 0 are chosen so that the picture can show the number
            // form of the state and, with the archive set, a certificate block.
            docrig::Rendered out = docrig::renderWith(
                renderer,
                docrig::document(report(8, {{0x8B, records::address(addressTexts())},
                                            {0x8C, records::sendSettings(QStringLiteral("CMD1"), 5, 1, 0x11)},
                                            {0x8A, summary::keyReference(0, 1)}})),
                path());
            QVERIFY(out.ok);
            // The layout is part of the name, so the three pictures do not overwrite one another.
            QVERIFY(!docrig::saveDocumentPng(out.take(), QStringLiteral("fiscal-report-layout%1").arg(layout)).isEmpty());
        }
    }
};

R7_KELAPP_TEST_MAIN(FiscalReportDocumentsTest)
#include "tst_fiscalreportdocuments.moc"
