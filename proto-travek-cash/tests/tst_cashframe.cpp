/*
 * Tests the byte layer of the protocol in both directions. BuildFrame turns a POS_Request into a
 * framed, checksummed and optionally scrambled byte string, and ParseFrame reads such a string
 * back into a request's replies. ExtractFrame and ExtractLine sit in front of the parser and cut
 * complete units out of a ReceiveBuffer that may hold partial data or noise. Fixed hex vectors and
 * the test kit's separate encoder and decoder serve as references, so an error shared by the
 * library's builder and parser would still show.
 */
#include "CashFrame.h"
#include "CashTestUtil.h"
#include "CashWire.h"
#include "POS_Request.h"

#include <QtTest>

using namespace travek_cash;
using namespace cashtest;
namespace tk = testkit::cash;

class TestCashFrame : public QObject
{
    Q_OBJECT

private:
    // Fills only the token and command; flags and parameters keep their defaults, so a case that
    // needs them sets them itself.
    static void setup(POS_Request &r, uint32_t token, uint16_t command)
    {
        r.token = token;
        r.command = command;
    }

private slots:
    void crc()
    {
        const char *text = "123456789";
        uint16_t c = 0;
        for (const char *p = text; *p; ++p)
            c = CrcUpdate(c, static_cast<uint8_t>(*p));
        // 0x31C3 is the published check value of CRC-16/XMODEM for the digits 1 to 9, with a start
        // value of 0.
        QCOMPARE(c, uint16_t(0x31C3));
        QCOMPARE(tk::crc16Xmodem(reinterpret_cast<const uint8_t *>(text), 9), uint16_t(0x31C3));
        // Over stuffed bytes a doubled DLE counts once.
        const auto stuffed = bytes("10 10 01");
        const auto plain = bytes("10 01");
        QCOMPARE(FrameCrc(0, stuffed.data(), stuffed.size()), tk::crc16Xmodem(plain.data(), plain.size()));
    }

    void buildVectors_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expected");
        QTest::newRow("V1 doubled DLEs") << 1 << QString(vec::V1);
        QTest::newRow("V2 no fields") << 2 << QString(vec::V2);
        QTest::newRow("V3 every type") << 3 << QString(vec::V3);
        QTest::newRow("V4 scrambled") << 4 << QString(vec::V4);
    }

    void buildVectors()
    {
        QFETCH(int, which);
        QFETCH(QString, expected);
        POS_Request r;
        Scrambling s;
        tk::WireFrame w;
        tk::Key key;
        // Each case describes the same frame twice, as the library's request and as the test kit's
        // WireFrame, so both encoders can be held against one vector. A change to one description
        // must be made in the other.
        switch (which) {
        case 1:
            // Token and command are picked for their 0x10 bytes, which have to be doubled on the
            // wire so that they are not taken for the start of a control pair.
            setup(r, 0x110, 0x1010);
            w = {0, 0x110, 0x1010, {}};
            break;
        case 2:
            setup(r, 0x123, 501);
            w = {0, 0x123, 501, {}};
            break;
        case 3:
            fillV3(r);
            w = {0, 7, 1234, {tk::Field::B(5), tk::Field::V(0x1234), tk::Field::L(0x10), tk::Field::K(1250),
                              tk::Field::Q(3, 1125), tk::Field::S("AB")}};
            break;
        case 4: {
            setup(r, 7, 1234);
            POS_Value v;
            v.SetByte(5);
            r.params.push_back(v);
            s.method = 1;
            s.key = {0xA5, 0x5A};
            // The leading 1 is the scrambled flag. BuildFrame sets it on its own request from the
            // method, whereas the WireFrame has to state it.
            w = {1, 7, 1234, {tk::Field::B(5)}};
            key = {1, {0xA5, 0x5A}};
            break;
        }
        }
        const auto exp = testkit::cash::fromHex(expected.toStdString());
        QCOMPARE(hexOf(BuildFrame(r, s)), hexOf(exp));
        // The test kit's own encoder reproduces the same bytes.
        QCOMPARE(hexOf(tk::encode(w, tk::Direction::HostToDevice, key)), hexOf(exp));
        // And the library reads its own frame back from the device's side of the key order only
        // through the test kit's decoder.
        const tk::Decoded d = tk::decode(exp, tk::Direction::HostToDevice, key);
        QVERIFY(d.crcOk);
        QVERIFY(d.error.empty());
        QCOMPARE(d.frame.code, w.code);
        QCOMPARE(d.frame.token, w.token);
        QCOMPARE(int(d.frame.fields.size()), int(w.fields.size()));
    }

    void buildSetsScrambledFlagForAnyMethod()
    {
        POS_Request r;
        setup(r, 1, 2);
        Scrambling s;
        s.method = 7; // unknown method: flag set, nothing scrambled
        const auto frame = BuildFrame(r, s);
        // BuildFrame writes the flag into the request passed to it, so the object is changed by
        // the call and not just the returned bytes.
        QCOMPARE(r.flags & 1, 1);
        // The second build has the flag set by hand and no method. Equal bytes show that method 7
        // changed nothing in this frame beyond the flag.
        r.flags = 1;
        QCOMPARE(hexOf(BuildFrame(r, Scrambling())), hexOf(frame));
    }

    void buildRefusesOversizedFields()
    {
        // 65 519 field bytes fit the length word, 65 520 do not.
        for (const size_t total : {size_t(65519), size_t(65520)}) {
            POS_Request r;
        setup(r, 1, 2);
            POS_Value big;
            big.SetText(std::string(60000, 'x')); // 'S' + 60000 + NUL = 60002 bytes
            r.params.push_back(big);
            POS_Value rest;
            // Takes off the first field's 60002 bytes and this field's own type byte and NUL:
            // 65519 leaves 5515 characters, 65520 leaves 5516.
            rest.SetText(std::string(total - 60002 - 2, 'y'));
            r.params.push_back(rest);
            const auto frame = BuildFrame(r, Scrambling());
            // An oversized request is reported by an empty result, so callers have to check for
            // that before sending.
            QCOMPARE(frame.empty(), total > 65519);
        }
    }

    void parseVectors()
    {
        {
            POS_Request rep;
            const auto f = bytes(vec::R1);
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), Scrambling()), PARSE_OK);
            QCOMPARE(rep.token, uint32_t(0x123));
            QCOMPARE(rep.command, uint16_t(1));
            // Parsed fields land in replies, while BuildFrame takes its fields from params; the
            // two lists of a request are separate.
            QVERIFY(rep.replies.empty());
        }
        {
            POS_Request rep;
            const auto f = bytes(vec::R2);
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), Scrambling()), PARSE_OK);
            QCOMPARE(rep.command, uint16_t(501));
            QCOMPARE(int(rep.replies.size()), 4);
            QCOMPARE(rep.replies[0].GetByte(), uint8_t(1));
            QCOMPARE(rep.replies[1].GetWord(), uint16_t(2));
            QCOMPARE(rep.replies[2].GetLong(), uint32_t(3));
            QCOMPARE(*rep.replies[3].GetText(','), std::string("X"));
        }
        {
            POS_Request rep;
            const auto f = bytes(vec::R3);
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), Scrambling()), PARSE_OK);
            QCOMPARE(rep.command, uint16_t(0));
            QCOMPARE(rep.replies[1].GetWord(), uint16_t(3006));
        }
        for (const char *scrambled : {vec::R5, vec::R6}) {
            POS_Request rep;
            const auto f = bytes(scrambled);
            Scrambling s;
            // Compares addresses, not text. This works because the loop runs over these same two
            // pointers; a copied string would always select method 2.
            s.method = scrambled == vec::R5 ? 1 : 2;
            s.key = {0xA5, 0x5A};
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), s), PARSE_OK);
            QCOMPARE(rep.command, uint16_t(501));
            QCOMPARE(int(rep.replies.size()), 1);
            QCOMPARE(rep.replies[0].GetByte(), uint8_t(5));
            // The test kit's decoder has to find the same 5 with the same method and key.
            QCOMPARE(tk::decode(f, tk::Direction::DeviceToHost, {s.method, s.key}).frame.fields[0].asInt(), 5u);
        }
        {
            POS_Request rep;
            const auto f = bytes(vec::R7);
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), Scrambling()), PARSE_OK);
            QCOMPARE(rep.command, uint16_t(3));
            QCOMPARE(*rep.replies[1].GetText(','), std::string("A55A"));
        }
        {
            // A frame without flag bit 0 is read plainly even with a key.
            POS_Request rep;
            const auto f = bytes(vec::R2);
            Scrambling s;
            s.method = 1;
            s.key = {0xA5, 0x5A};
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), s), PARSE_OK);
            QCOMPARE(rep.command, uint16_t(501));
        }
    }

    void parseFailures_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("result");
        QTest::newRow("X1 short") << "10 02 01 10 03" << PARSE_SHORT;
        QTest::newRow("bad start") << "10 05 00 00 23 01 00 00 10 10 00 00 00 01 00 54 4A 10 03" << PARSE_BAD;
        // Differs from a good frame only in the last checksum byte, 4B where 4A belongs. The row
        // above has the right checksum but 05 in place of 02 in the start pair.
        QTest::newRow("crc") << "10 02 00 00 23 01 00 00 10 10 00 00 00 01 00 54 4B 10 03" << PARSE_CRC;
        // Field count 2 with one field: the parser stops at the frame's end.
        QTest::newRow("count beyond frame") << "10 02 00 00 23 01 00 00 12 00 02 00 F5 01 42 01 00 00 10 03"
                                            << PARSE_BAD;
        QTest::newRow("unknown type") << "10 02 00 00 23 01 00 00 12 00 01 00 F5 01 58 01 00 00 10 03" << PARSE_BAD;
        QTest::newRow("unterminated text") << "10 02 00 00 23 01 00 00 12 00 01 00 F5 01 53 41 41 41 10 03"
                                           << PARSE_BAD;
        // Two bytes follow the K here, while invalidDecimalFromWire passes a K field with six.
        QTest::newRow("K cut short") << "10 02 00 00 23 01 00 00 12 00 01 00 F5 01 4B 01 02 10 03" << PARSE_BAD;
    }

    void parseFailures()
    {
        QFETCH(QString, frame);
        QFETCH(int, result);
        POS_Request rep;
        const auto f = testkit::cash::fromHex(frame.toStdString());
        QCOMPARE(ParseFrame(rep, f.data(), f.size(), Scrambling()), result);
        // The token is filled in even when the checksum fails. Its bytes 23 01 00 00 are
        // little-endian, giving 0x123.
        if (result == PARSE_CRC)
            QCOMPARE(rep.token, uint32_t(0x123));
    }

    void parseLongText()
    {
        // The limit is 0x8000 raw bytes including the terminator: 0x7FFF letters plus the NUL
        // reach it exactly, and one more letter makes the frame bad.
        for (const size_t n : {size_t(0x7FFF), size_t(0x8000)}) {
            tk::WireFrame w{0, 9, 501, {tk::Field::S(std::string(n, 'a'))}};
            const auto f = tk::encode(w, tk::Direction::DeviceToHost);
            POS_Request rep;
            // The 0x00 counts as a raw byte of the text.
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), Scrambling()), n < 0x8000 ? PARSE_OK : PARSE_BAD);
        }
    }

    void invalidDecimalFromWire()
    {
        // Parsing accepts the field by its layout alone. The byte 1A, whose low half is not a
        // decimal digit, shows up only when GetText returns no value.
        const auto f = tk::encode({0, 9, 501, {tk::Field::Raw('K', bytes("00 00 00 00 1A 00"))}},
                                  tk::Direction::DeviceToHost);
        POS_Request rep;
        QCOMPARE(ParseFrame(rep, f.data(), f.size(), Scrambling()), PARSE_OK);
        QVERIFY(!rep.replies[0].GetText(','));
    }

    void decodeHexKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key"); // "-" for none
        QTest::newRow("upper") << "A55A" << "A5 5A";
        QTest::newRow("mixed case") << "a5Fb" << "A5 FB";
        // Digits are taken in pairs and a leftover one is ignored, so "123" gives the single byte
        // 12. With no complete pair, as for "A" or the empty text, there is no key at all rather
        // than an empty one.
        QTest::newRow("odd length") << "123" << "12";
        QTest::newRow("one char") << "A" << "-";
        QTest::newRow("empty") << "" << "-";
        QTest::newRow("digits") << "0010" << "00 10";
    }

    void decodeHexKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        const auto k = DecodeHexKey(text.toStdString());
        if (key == "-")
            QVERIFY(!k);
        else
            QCOMPARE(hexOf(*k), key);
    }

    void cutter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("left");

        // A new start pair discards the unfinished frame before it, and those three bytes count as
        // dropped.
        QTest::newRow("X1 later start wins") << "10 02 01 10 02 01 10 03" << QStringList{"10 02 01 10 03"} << 3 << 0;
        // The pair 10 18 cancels the open frame, and the stray 05 is then skipped up to the next
        // 10 03. Bytes removed in this way are not counted as dropped, hence 0.
        QTest::newRow("X2 cancelled then frame") << "10 02 01 10 18 05 10 03 10 02 00 10 03"
                                                 << QStringList{"10 02 00 10 03"} << 0 << 0;
        QTest::newRow("X3 noise to ETX then R1") << QString("07 10 03 ") + vec::R1 << QStringList{vec::R1} << 0 << 0;
        QTest::newRow("garbage before start") << QString("01 02 03 ") + vec::R1 << QStringList{vec::R1} << 3 << 0;
        // The scan reads 10 10 as one pair, so the 03 behind it is data and the frame ends at the
        // last 10 03. Looking just for 10 followed by 03 would cut it too early.
        QTest::newRow("doubled DLE is data") << "10 02 10 10 03 10 03" << QStringList{"10 02 10 10 03 10 03"} << 0
                                             << 0;
        // AA can belong to no frame and goes at once; the four bytes from the start pair on stay
        // until more data arrives.
        QTest::newRow("partial kept") << "AA 10 02 01 02" << QStringList{} << 1 << 4;
        QTest::newRow("two frames") << QString(vec::R1) + " " + vec::R2 << QStringList{vec::R1, vec::R2} << 0 << 0;
    }

    void cutter()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, frames);
        QFETCH(int, dropped);
        QFETCH(int, left);
        // Whole, and byte by byte: the resumed scan must cut the same frames.
        for (const bool byteWise : {false, true}) {
            travek_proto::ReceiveBuffer buf;
            const auto in = testkit::cash::fromHex(input.toStdString());
            QStringList got;
            size_t totalDropped = 0;
            // One call does at most one step, so it is repeated until nothing changes. A step can
            // alter the buffer without yielding a frame, which is why the loop ends on changed and
            // not on an absent frame.
            auto drain = [&] {
                for (;;) {
                    CutResult r = ExtractFrame(buf);
                    totalDropped += r.dropped;
                    if (r.frame)
                        got << hexOf(*r.frame);
                    if (!r.changed)
                        break;
                }
            };
            if (byteWise) {
                for (uint8_t b : in) {
                    // Draining after each byte makes the scan stop at every possible point,
                    // including between the two halves of a control pair.
                    buf.Append(&b, 1);
                    drain();
                }
            } else {
                buf.Append(in.data(), in.size());
                drain();
            }
            QStringList expected;
            for (const QString &f : frames)
                expected << hexOf(testkit::cash::fromHex(f.toStdString()));
            QCOMPARE(got, expected);
            QCOMPARE(int(totalDropped), dropped);
            QCOMPARE(int(buf.Size()), left);
        }
    }

    void noiseLimit()
    {
        // Noise without any control byte is kept up to 0x8000 bytes; one byte more and the whole
        // buffer is thrown away, not just the excess.
        for (const size_t n : {size_t(0x8000), size_t(0x8001)}) {
            travek_proto::ReceiveBuffer buf;
            std::vector<uint8_t> noise(n, 0x41);
            buf.Append(noise.data(), noise.size());
            const CutResult r = ExtractFrame(buf);
            QVERIFY(!r.frame);
            QCOMPARE(r.dropped, n > 0x8000 ? n : size_t(0));
            QCOMPARE(buf.Size(), n > 0x8000 ? size_t(0) : n);
        }
    }

    void pendingFrameLimit()
    {
        for (const size_t n : {size_t(131068), size_t(131069)}) {
            travek_proto::ReceiveBuffer buf;
            std::vector<uint8_t> data{0x10, 0x02};
            // The filler holds no 0x10, so after the start pair the frame neither ends nor
            // restarts and only the size limit can remove it. The totals are 131070 and 131071
            // bytes, and 131070 is twice 65535.
            data.resize(2 + n, 0x41);
            size_t dropped = 0;
            // Fed in blocks of 1000 with a scan after each, as data would arrive from a
            // connection, so the limit has to hold over resumed scans too.
            for (size_t i = 0; i < data.size(); i += 1000) {
                buf.Append(data.data() + i, std::min<size_t>(1000, data.size() - i));
                dropped += ExtractFrame(buf).dropped;
            }
            // Kept up to the largest frame the length word can describe.
            QCOMPARE(dropped, n + 2 > kMaxPendingFrame ? n + 2 : size_t(0));
        }
    }

    void extractLine()
    {
        travek_proto::ReceiveBuffer buf;
        const std::string text = "\r\nRING\r\nCONN";
        buf.Append(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        // An empty line is returned as a value, which differs from the missing result for an
        // unfinished line below.
        QCOMPARE(*ExtractLine(buf), std::string(""));
        QCOMPARE(*ExtractLine(buf), std::string("RING"));
        QVERIFY(!ExtractLine(buf));
        // CONN has no line end yet, so its four bytes stay in the buffer for a later call.
        QCOMPARE(buf.Size(), size_t(4));
    }
};

QTEST_GUILESS_MAIN(TestCashFrame)
#include "tst_cashframe.moc"
