/*
 * Checks the printer's text frames from three sides: building them, reading them and cutting them
 * out of a byte stream. A frame runs from byte 0x02 to byte 0x03 and holds tab-separated fields: a
 * command, a token after @, values whose two-character name runs straight into the value, and a
 * CRC after #. Fixed examples pin the exact bytes, and the test kit's own codec is then run
 * against the library's so that a mistake shared by building and reading still shows. The stream
 * tests feed pieces into a ReceiveBuffer and count the bytes framed, dropped and held.
 */
#include "POS_Request.h"
#include "PrinterFrame.h"
#include "PrinterNumbers.h"
#include "PrinterTestUtil.h"
#include "PrinterWire.h"
#include "ReceiveBuffer.h"

#include <QtTest>

using namespace travek_printer;
using namespace printertest;
namespace tk = testkit::printer;

Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// An unexpected result code only logs a warning, because QCOMPARE leaves its function with a plain
// return and cannot stand in one that returns a value. The reply is handed back either way, so it
// is the caller's checks on it that fail the test.
TextReply read(const std::vector<uint8_t> &frame, int expected = TEXT_READ_OK)
{
    TextReply r;
    const int rc = ReadTextFrame(frame.data(), frame.size(), r);
    if (rc != expected)
        qWarning("read gave %d, expected %d", rc, expected);
    return r;
}

// Keeps the order of the values, so a comparison also fails when the right values come in the
// wrong order. An empty value shows as "bb=".
QString valuesText(const TextValues &values)
{
    QStringList out;
    for (const auto &v : values)
        out << QString::fromStdString(v.first + "=" + v.second);
    return out.join(' ');
}

// The content with its checksum field.
std::string withCrc(const std::string &covered)
{
    // The sum takes in the tab in front of the # but neither the # nor the frame's start and end
    // bytes, so callers pass content that ends in a tab.
    const uint16_t crc = TextCrc(reinterpret_cast<const uint8_t *>(covered.data()), covered.size());
    // The field has a fixed width of four digits, so a small CRC needs its leading zero, as in the
    // "#0A42" of the error reply row below.
    return covered + "#" + QString::asprintf("%04X", crc).toStdString();
}

// The bar after each frame makes the number of frames visible in the text; an empty string means
// that none was cut.
std::string concat(const std::vector<std::vector<uint8_t>> &frames)
{
    std::string s;
    for (const auto &f : frames)
        s += std::string(f.begin(), f.end()) + "|";
    return s;
}

// Feeds the pieces through the cutter as a receiver would; the frames cut
// and the bytes dropped.
struct CutRun
{
    std::vector<std::vector<uint8_t>> frames;
    size_t dropped = 0;
    // Bytes still waiting in the buffer after the last piece. In each cutter row the frame bytes,
    // the dropped bytes and the held bytes add up to the bytes fed in.
    size_t held = 0;
};

CutRun cutAll(const std::vector<std::vector<uint8_t>> &pieces)
{
    CutRun run;
    travek_proto::ReceiveBuffer buffer;
    for (const auto &piece : pieces) {
        buffer.Append(piece.data(), piece.size());
        // One piece can complete several frames. The loop ends on the "again" flag and not on a
        // missing frame, since a pass that only drops bytes may still have to be followed by
        // another.
        for (;;) {
            TextCut cut = ExtractTextFrame(buffer);
            run.dropped += cut.dropped;
            if (cut.frame)
                run.frames.push_back(*cut.frame);
            if (!cut.again)
                break;
        }
    }
    run.held = buffer.Size();
    return run;
}

} // namespace

class TestPrinterFrame : public QObject
{
    Q_OBJECT

    // The whole run happens in a temporary working folder.
    TestFolder m_folder;

private slots:
    void crcCheckValue()
    {
        const std::string s = "123456789";
        // 0x31C3 is the well-known check value of CRC-16/XMODEM, with polynomial 0x1021 and start
        // value 0. A start value of 0xFFFF would give 0x29B1, so this one comparison pins both the
        // table and the start.
        QCOMPARE(TextCrc(reinterpret_cast<const uint8_t *>(s.data()), s.size()), uint16_t(0x31C3));
    }

    // The worked examples, built by the library and by the test kit.
    void buildVectors_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("expected");
        QTest::newRow("request") << "C" << 0 << "C\t@0012\tABV\t#D155";
        QTest::newRow("status") << "!sdev" << 0 << "!sdev\t@0012\t#9621";
        // With flags at -1 the frame carries only "rpt", the token and the CRC. The request still
        // has its AB parameter, so the row also shows that parameters stay out of this form.
        QTest::newRow("repeat form") << "C" << -1 << "rpt\t@0012\t#7421";
    }

    void buildVectors()
    {
        QFETCH(QString, command);
        QFETCH(int, flags);
        QFETCH(QString, expected);
        POS_Request r(nullptr, nullptr, nullptr, command.toStdString(), 12);
        if (command == "C")
            r.params.emplace_back("AB", "V");
        r.flags = static_cast<int16_t>(flags);
        const std::vector<uint8_t> want = framed(expected.toStdString());
        QCOMPARE(r.Frame(), want);
        // The kit's frame has no counterpart to the flags, so only the plain forms are built a
        // second time.
        if (flags == 0) {
            tk::TextFrame f{command.toStdString(), 12, 0, {}};
            if (command == "C")
                f.fields.emplace_back("AB", "V");
            QCOMPARE(tk::encode(f), want);
        }
    }

    void readVectors_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("values");
        QTest::newRow("sdev") << "sdev\t@0012\tds5\tqe0\t#BF5D" << "sdev" << "ds=5 qe=0";
        QTest::newRow("lower-case CRC") << "sdev\t@0012\tds5\tqe0\t#bf5d" << "sdev" << "ds=5 qe=0";
        // An error field turns the command into ERR and moves the original one to "cm". The number
        // is 0x430000 plus the printer's error: 4390912 + 5 = 4390917. A reply that is itself
        // called ERR, as in the next row, gets no "cm" and counts from 0x440000: 4456448 + 3 =
        // 4456451.
        QTest::newRow("error reply") << "C\t@0012\t?5\t#0A42" << "ERR" << "cm=C !error=4390917";
        QTest::newRow("ERR reply") << "ERR\t@0012\t?3\t#DB74" << "ERR" << "!error=4456451";
        // The reply's own values stand between "cm" and "!error", although the error field came
        // first on the wire.
        QTest::newRow("error reply with values")
            << QString::fromStdString(withCrc("C\t@0012\t?5\tab1\t")) << "ERR" << "cm=C ab=1 !error=4390917";
    }

    void readVectors()
    {
        QFETCH(QString, content);
        QFETCH(QString, command);
        QFETCH(QString, values);
        const TextReply r = read(framed(content.toStdString()));
        QCOMPARE(r.token, uint16_t(12));
        QCOMPARE(QString::fromStdString(r.command), command);
        QCOMPARE(valuesText(r.values), values);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("result");
        // Seven characters of content and the two frame bytes make 9, the shortest length that
        // gets as far as the CRC check. One byte less is reported as too short, whatever its CRC.
        QTest::newRow("9 bytes in all are read") << "a\t#0000" << int(TEXT_READ_CRC);
        QTest::newRow("8 bytes in all") << "\t#0000" << int(TEXT_READ_SHORT);
        QTest::newRow("bad CRC") << "sdev\t@0012\tds5\tqe0\t#BF5E" << int(TEXT_READ_CRC);
        QTest::newRow("no checksum field") << "sdev\t@0012\tds5" << int(TEXT_READ_CRC);
        // The CRC is right here, so that the reader gets past it and fails on the field, which is
        // too short to hold a two-character name.
        QTest::newRow("field of one character")
            << QString::fromStdString(withCrc("C\t@0012\tA\t")) << int(TEXT_READ_FIELD);
    }

    void unreadable()
    {
        QFETCH(QString, content);
        QFETCH(int, result);
        TextReply r;
        const std::vector<uint8_t> f = framed(content.toStdString());
        QCOMPARE(ReadTextFrame(f.data(), f.size(), r), result);
    }

    // The content ends at its first zero byte; the CRC is then the one of
    // what comes before it.
    void zeroByteEndsContent()
    {
        // The zero byte is added as a counted string, because one inside a literal would end the
        // conversion to std::string there. If the reader went past it, a value XY=junk would turn
        // up.
        const std::string content = withCrc("C\t@0012\tABV\t") + std::string(1, '\0') + "\tXYjunk";
        const TextReply r = read(framed(content));
        QCOMPARE(valuesText(r.values), QString("AB=V"));
    }

    // Error numbers are kept to 16 bits; an error number 0 adds nothing.
    void errorNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("values");
        QTest::newRow("65541 is 5") << "?65541" << "ERR" << "cm=C !error=4390917";
        QTest::newRow("zero") << "?0" << "C" << "";
        // This is 10^20 - 1, too large for 64 bits. Its low 16 bits are all ones, and so are those
        // of a conversion that stops at its maximum, so 4390912 + 65535 = 4456447 holds either
        // way.
        QTest::newRow("overlong") << "?99999999999999999999" << "ERR" << "cm=C !error=4456447";
    }

    void errorNumbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, command);
        QFETCH(QString, values);
        const TextReply r = read(framed(withCrc("C\t@0012\t" + field.toStdString() + "\t")));
        QCOMPARE(QString::fromStdString(r.command), command);
        QCOMPARE(valuesText(r.values), values);
    }

    // The test kit's codec and the library's read each other's frames.
    void crossCheckWithTestKit()
    {
        tk::TextFrame reply{"prn", 77, 0, {{"aa", "1"}, {"bb", ""}, {"cc", "x y"}}};
        const TextReply r = read(tk::encode(reply));
        QCOMPARE(r.token, uint16_t(77));
        QCOMPARE(valuesText(r.values), QString("aa=1 bb= cc=x y"));
        tk::TextFrame err{"prn", 78, 14, {}};
        QCOMPARE(valuesText(read(tk::encode(err)).values), QString("cm=prn !error=4390926"));

        // 9999 is the largest token that fits the four digits. Nothing on the wire separates name
        // from value, so the one-character name "n" with value "1" is read back as a name "n1"
        // with an empty value.
        const std::vector<uint8_t> built = BuildTextFrame("svc", 9999, {{"fs", std::string(300, 'z')}, {"n", "1"}});
        const tk::DecodedText d = tk::decode(built);
        QVERIFY(d.crcOk);
        QVERIFY2(d.error.empty(), d.error.c_str());
        QCOMPARE(d.frame.command, std::string("svc"));
        QCOMPARE(d.frame.token, 9999);
        QCOMPARE(d.frame.fields.size(), size_t(2));
        QCOMPARE(d.frame.fields[0].second, std::string(300, 'z'));
        QCOMPARE(d.frame.fields[1].first, std::string("n1"));
    }

    void cutter_data()
    {
        const std::vector<uint8_t> a = framed("A"), b = framed("B");
        auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
            std::vector<uint8_t> all;
            for (const auto &p : parts)
                all.insert(all.end(), p.begin(), p.end());
            return all;
        };
        using Pieces = std::vector<std::vector<uint8_t>>;
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("held");
        // The literals are split after \x02 because a hex escape takes in every hex digit that
        // follows, and A, B and the letters a to f are such digits.
        QTest::newRow("noise before") << Pieces{cat({bytes("xyz"), a})} << "\x02" "A\x03|" << 3 << 0;
        QTest::newRow("two frames in one piece") << Pieces{cat({a, b})} << "\x02" "A\x03|\x02" "B\x03|" << 0 << 0;
        QTest::newRow("stray ETX at the start") << Pieces{cat({bytes("\x03"), a})} << "\x02" "A\x03|" << 1 << 0;
        QTest::newRow("ETX without STX") << Pieces{cat({bytes("xy\x03"), a})} << "\x02" "A\x03|" << 3 << 0;
        QTest::newRow("the last STX starts") << Pieces{cat({bytes("\x02zz"), a})} << "\x02" "A\x03|" << 3 << 0;
        QTest::newRow("STX without ETX kept") << Pieces{bytes("\x02" "abc")} << "" << 0 << 4;
        QTest::newRow("noise before a held STX") << Pieces{bytes("ab\x02" "cd")} << "" << 2 << 3;
        QTest::newRow("32768 without STX kept") << Pieces{std::vector<uint8_t>(32768, 'n')} << "" << 0 << 32768;
        QTest::newRow("32769 without STX dropped") << Pieces{std::vector<uint8_t>(32769, 'n')} << "" << 32769 << 0;
        Pieces flood{bytes("\x02")};
        // After 66 pieces the buffer holds 66001 bytes, which is over 65535, and they are dropped.
        // The last 4 pieces are 4000 bytes without a start byte, few enough to be kept until the
        // frame behind them arrives: 66001 + 4000 = 70001.
        for (int i = 0; i < 70; ++i)
            flood.push_back(std::vector<uint8_t>(1000, 'f'));
        flood.push_back(a);
        // The held bytes go once they pass 65535; the rest of the flood goes
        // with the noise before the next frame.
        QTest::newRow("STX and 70000 bytes") << flood << "\x02" "A\x03|" << 70001 << 0;
        Pieces bytewise;
        for (uint8_t c : cat({bytes("q"), a, b}))
            bytewise.push_back({c});
        QTest::newRow("byte by byte") << bytewise << "\x02" "A\x03|\x02" "B\x03|" << 1 << 0;
        QTest::newRow("split frame") << Pieces{bytes("\x02" "A"), bytes("B\x03")} << "\x02" "AB\x03|" << 0 << 0;
    }

    void cutter()
    {
        using Pieces = std::vector<std::vector<uint8_t>>;
        QFETCH(Pieces, pieces);
        QFETCH(QString, frames);
        QFETCH(int, dropped);
        QFETCH(int, held);
        const CutRun run = cutAll(pieces);
        // The conversion stops at a zero byte, so rows whose frames contain one would need another
        // comparison.
        QCOMPARE(QString::fromLatin1(concat(run.frames).c_str()), frames);
        QCOMPARE(int(run.dropped), dropped);
        QCOMPARE(int(run.held), held);
    }

    // A frame arriving in small pieces is scanned once: the scan position
    // moves on with every piece.
    void scanStateMovesOn()
    {
        std::vector<uint8_t> buf = bytes("\x02" "abc");
        travek_proto::ScanState scan;
        QVERIFY(!CutTextFrame(buf, scan).frame);
        QCOMPARE(scan.pos, size_t(4));
        // The scan remembers where the start byte was found, so later calls need not look for it
        // again. The L suffix matters, since QCOMPARE wants the same type on both sides.
        QCOMPARE(scan.start, 0L);
        buf.push_back('d');
        QVERIFY(!CutTextFrame(buf, scan).frame);
        QCOMPARE(scan.pos, size_t(5));
        buf.push_back(0x03);
        const TextCut cut = CutTextFrame(buf, scan);
        QVERIFY(cut.frame);
        QCOMPARE(cut.frame->size(), size_t(6));
        // Cutting takes the frame's bytes out of the buffer itself, not just a copy of them.
        QVERIFY(buf.empty());
    }

    // The serial line's modem answers: the shared line extraction.
    void lineExtraction()
    {
        travek_proto::ReceiveBuffer buffer;
        const std::string in = "\r\nOK\r\nCONN";
        buffer.Append(reinterpret_cast<const uint8_t *>(in.data()), in.size());
        // The leading line break counts as an empty line. The "?" fallback tells that apart from
        // having no complete line.
        QCOMPARE(buffer.ExtractLine().value_or("?"), std::string(""));
        QCOMPARE(buffer.ExtractLine().value_or("?"), std::string("OK"));
        // "CONN" stays in the buffer until its line end arrives. That may be a lone \n, as the
        // next piece shows.
        QVERIFY(!buffer.ExtractLine());
        const std::string rest = "ECT 9600\n";
        buffer.Append(reinterpret_cast<const uint8_t *>(rest.data()), rest.size());
        QCOMPARE(buffer.ExtractLine().value_or("?"), std::string("CONNECT 9600"));
        QCOMPARE(buffer.Size(), size_t(0));
    }

    // A built frame carries every byte: no 16-bit length cuts it.
    void largeFrameWhole()
    {
        const std::string big(65535, 'v');
        const std::vector<uint8_t> f = BuildTextFrame("C", 1, {{"AA", big}, {"BB", big}});
        // The terms are start byte, command, tab with token, two fields of tab, name and value,
        // tab, CRC field and end byte: 131091 in all, well past what 16 bits can count.
        QCOMPARE(f.size(), size_t(1 + 1 + 6 + 2 * (1 + 2 + 65535) + 1 + 5 + 1));
        const tk::DecodedText d = tk::decode(f);
        QVERIFY(d.crcOk);
        QCOMPARE(d.frame.fields.size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestPrinterFrame)
#include "tst_printerframe.moc"
