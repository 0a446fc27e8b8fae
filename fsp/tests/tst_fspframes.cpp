// The FSP library's own codecs of the two device frames: the worked examples,
// every field type, broken frames, the stream extractors, and agreement with
// the cash-register library's codec and with independent Python codecs.
#include "DeviceFrame.h"

#include "CashFrame.h"
#include "POS_Request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

QByteArray frameOf(const char *text)
{
    return QByteArray("\x02") + text + "\x03";
}

// Builds the same three-field request for either variant, so one test body can run on both codecs.
// Text fields have two-letter names and type S; cash fields are numbered and the first two are
// single bytes. Without first the flag is 0 and hex is ignored, but the last field stays in the
// frame, empty.
DeviceFrame fspRequest(int variant, quint16 token, bool first, const QString &hex)
{
    const bool cash = variant == DeviceFrame::CashVariant;
    DeviceFrame f(variant, token, cash ? "3990" : "svc");
    f.addField(cash ? "0" : "id", "1", cash ? 'B' : 'S');
    f.addField(cash ? "1" : "fl", first ? "3" : "0", cash ? 'B' : 'S');
    f.addField(cash ? "2" : "da", first ? hex : QString(), 'S');
    return f;
}

// Twenty-four characters, a length that the sizes and offsets in vectors() depend on.
const char ByeHex[] = "4a5600000000000000000000";

QString script(const char *relative)
{
    return qEnvironmentVariable("R7_TEST_SOURCE_DIR") + "/" + relative;
}

// Runs a Python codec over lines of input; one output line per input line.
QStringList python(const QStringList &args, const QStringList &lines)
{
    // A failed start gives an empty list and the exit code is not looked at, so callers must check
    // the number of lines before they index into them.
    QProcess p;
    p.start("python3", args);
    if (!p.waitForStarted(10000))
        return {};
    p.write(lines.join('\n').toUtf8() + "\n");
    // Gives the script its end of file; one that reads to the end would otherwise wait until the
    // 30 second limit.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class FspFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void vectors();
    void cashFields_data();
    void cashFields();
    void cashBroken_data();
    void cashBroken();
    void unbuildable_data();
    void unbuildable();
    void textDecode_data();
    void textDecode();
    void extractors_data();
    void extractors();
    void heldStartIsBounded();
    void sameAsCashLibrary_data();
    void sameAsCashLibrary();
    void stuffedFieldsReadByBoth();
    void pythonCodecs();
};

void FspFramesTest::vectors()
{
    // The token is written as four decimal digits, 12 as @0012. In the next vector the empty da
    // field still appears as its bare name.
    QCOMPARE(fspRequest(0, 12, true, ByeHex).encode(), frameOf("svc\t@0012\tid1\tfl3\tda4a5600000000000000000000\t#DC93"));
    QCOMPARE(fspRequest(0, 13, false, QString()).encode(), frameOf("svc\t@0013\tid1\tfl0\tda\t#F846"));
    const QByteArray cash = fspRequest(1, 16, true, ByeHex).encode();
    // Token 16 is the byte 0x10, which is DLE, so it goes out doubled as 10 10. The 49 bytes are
    // 20 up to the type of the text field, 24 of text, and 5 for its closing zero, two CRC bytes
    // and DLE ETX.
    QCOMPARE(cash.size(), 49);
    QCOMPARE(cash.left(20), QByteArray::fromHex("1002000010100000002e00030096 0f42014203 53"));
    QCOMPARE(cash.mid(20, 24), QByteArray(ByeHex));
    QCOMPARE(cash.right(5), QByteArray::fromHex("0070e91003"));

    DeviceFrame back(1);
    QCOMPARE(back.decode(cash), 0);
    QCOMPARE(back.token(), quint16(16));
    QCOMPARE(back.command(), QString("3990"));
    QCOMPARE(back.replyField("2"), QString(ByeHex));
}

void FspFramesTest::cashFields_data()
{
    // The B and L numbers are the largest that fit. The V value and the first S value contain 0x10
    // bytes, so they come back right only if the decoder undoes the doubling.
    QTest::addColumn<QChar>("type");
    QTest::addColumn<QString>("value");
    QTest::newRow("B") << QChar('B') << "255";
    QTest::newRow("V") << QChar('V') << "4112"; // 0x1010: stuffed twice
    QTest::newRow("L") << QChar('L') << "4294967295";
    QTest::newRow("S") << QChar('S') << "tekst \x10 z DLE";
    QTest::newRow("S empty") << QChar('S') << "";
    QTest::newRow("K") << QChar('K') << "000000012345";
    QTest::newRow("N") << QChar('N') << "999999999999";
    QTest::newRow("Q") << QChar('Q') << "03000000001000";
}

void FspFramesTest::cashFields()
{
    QFETCH(QChar, type);
    QFETCH(QString, value);
    DeviceFrame f(1, 4112, "3990");
    f.addField("x", "7", 'B');
    f.addField("y", value, type);
    const QByteArray bytes = f.encode();
    QVERIFY(!bytes.isEmpty());
    DeviceFrame r(1);
    QCOMPARE(r.decode(bytes), 0);
    QCOMPARE(r.token(), quint16(4112));
    QCOMPARE(r.replyFields().size(), 2);
    // The cash frame carries no field names: x and y come back as 0 and 1, their positions.
    QCOMPARE(r.replyField("0"), QString("7"));
    QCOMPARE(r.replyField("1"), value);
    QCOMPARE(r.replyFields().at(1).type, type);
}

void FspFramesTest::cashBroken_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("result");

    const QByteArray good = fspRequest(1, 20, true, ByeHex).encode();
    // Result 2 stands for a frame too short to read, 6 for a wrong CRC and 3 for fields that
    // cannot be read.
    QTest::newRow("short") << good.left(15) << 2;
    QByteArray crc = good;
    // The frame ends in two CRC bytes, DLE and ETX, like 70 e9 10 03 in vectors(), so four from
    // the end is the first CRC byte.
    crc[crc.size() - 4] = char(crc.at(crc.size() - 4) ^ 1);
    QTest::newRow("crc") << crc << 6;
    // Token 1 has no 0x10 byte, so nothing ahead of the type byte is doubled and index 14 holds.
    // In the token 16 frame of vectors() the same byte sits at 15.
    DeviceFrame unknown(1, 1, "3990");
    unknown.addField("a", "1", 'B');
    QByteArray u = unknown.encode();
    u[14] = 'X'; // the type byte; the CRC no longer matters, the type is read first
    QTest::newRow("unknown type") << u << 3;
    QByteArray cut = good;
    // Index 10 is the low byte of the field count, 3 in the good frame. With 9 the reader runs out
    // of data, and the result is 3 and not 6 because the fields are read before the CRC is
    // compared.
    cut[10] = char(9); // more fields than the frame holds
    QTest::newRow("field count beyond the frame") << cut << 3;
}

void FspFramesTest::cashBroken()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    DeviceFrame r(1);
    QCOMPARE(r.decode(frame), result);
    // A failed decode must not leave half-read fields behind or count as an answer, even when good
    // fields came before the error.
    QVERIFY(r.replyFields().isEmpty());
    QVERIFY(!r.answered());
}

void FspFramesTest::unbuildable_data()
{
    // Each row breaks one thing in an otherwise valid frame, some just past a range, such as 256
    // for B. The command rows use a valid B field so that the command alone is to blame.
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QChar>("type");
    QTest::addColumn<QString>("value");
    QTest::newRow("B 256") << 1 << "3990" << QChar('B') << "256";
    QTest::newRow("V not a number") << 1 << "3990" << QChar('V') << "x";
    QTest::newRow("L negative") << 1 << "3990" << QChar('L') << "-1";
    QTest::newRow("L over 32 bits") << 1 << "3990" << QChar('L') << "4294967296";
    QTest::newRow("command not a number") << 1 << "svc" << QChar('B') << "1";
    QTest::newRow("command over 16 bits") << 1 << "65536" << QChar('B') << "1";
    QTest::newRow("K odd hex") << 1 << "3990" << QChar('K') << "123";
    QTest::newRow("unknown type") << 1 << "3990" << QChar('Z') << "1";
    QTest::newRow("unknown variant") << 5 << "svc" << QChar('S') << "1";
}

void FspFramesTest::unbuildable()
{
    QFETCH(int, variant);
    QFETCH(QString, command);
    QFETCH(QChar, type);
    QFETCH(QString, value);
    DeviceFrame f(variant, 1, command);
    f.addField("n", value, type);
    // An empty array is how encode() reports failure. addField() gives no sign of a bad value, so
    // a caller must check the bytes before sending them.
    QVERIFY(f.encode().isEmpty());
}

// The printer text frame as the printer protocol describes it: its worked
// examples read the same here.
void FspFramesTest::textDecode_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("token");
    QTest::addColumn<QStringList>("fields"); // name=value

    DeviceFrame sdev(0, 12, "sdev");
    sdev.addField("ds", "5", 'S');
    sdev.addField("qe", "0", 'S');
    const QByteArray s = sdev.encode();
    QTest::newRow("named values") << s << 0 << "sdev" << 12 << QStringList{"ds=5", "qe=0"};
    QByteArray lower = s;
    // The frame ends in four checksum digits and ETX, so the digits start five from the end.
    lower.replace(s.size() - 5, 4, s.mid(s.size() - 5, 4).toLower());
    QTest::newRow("lower-case crc") << lower << 0 << "sdev" << 12 << QStringList{"ds=5", "qe=0"};
    // The checksum covers the text after STX up to the # sign, the last tab included.
    // QByteArray::number drops leading zeros, so 0xf46 has to be padded to 0f46.
    auto withCrc = [](const QByteArray &text) {
        const quint16 crc = r7fsp::crc16Xmodem(text.constData(), text.size());
        return "\x02" + text + "#" + QByteArray::number(crc, 16).rightJustified(4, '0') + "\x03";
    };
    // A field beginning with ? turns the reply into command ERR, and the command it answered moves
    // to cm. The error number is offset: 4390917 is 0x430000 + 5 here. In the next row the frame
    // itself says ERR, and 4456451 is 0x440000 + 3.
    QTest::newRow("error reply") << withCrc("svc\t@0003\t?5\t") << 0 << "ERR" << 3
                                 << QStringList{"cm=svc", "!error=4390917"};
    QTest::newRow("ERR reply") << withCrc("ERR\t@0003\t?3\t") << 0 << "ERR" << 3 << QStringList{"!error=4456451"};
    // A field name takes two characters, as ds in ds5, so a lone f gives 3 although the checksum
    // is right.
    QTest::newRow("one-character field") << withCrc("svc\t@0003\tf\t") << 3 << "" << 0 << QStringList();
    QTest::newRow("short") << QByteArray("\x02svc#0\x03") << 2 << "" << 0 << QStringList();
    QByteArray bad = s;
    bad[2] = 'X';
    QTest::newRow("crc") << bad << 6 << "" << 0 << QStringList();
    QTest::newRow("no checksum field") << QByteArray("\x02svc\t@0001\x03") << 6 << "" << 0 << QStringList();
}

void FspFramesTest::textDecode()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    QFETCH(QString, command);
    QFETCH(int, token);
    QFETCH(QStringList, fields);
    DeviceFrame r(0);
    QCOMPARE(r.decode(frame), result);
    // Rows that expect a failure carry filler in the remaining columns.
    if (result != 0)
        return;
    QCOMPARE(r.command(), command);
    QCOMPARE(int(r.token()), token);
    QStringList got;
    for (const DeviceFrameField &f : r.replyFields())
        got << f.name + "=" + f.value;
    QCOMPARE(got, fields);
}

void FspFramesTest::extractors_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<int>("frames");   // complete frames taken
    QTest::addColumn<int>("left");     // bytes left in the buffer

    // Both extractors get the same rows. Noise before a start goes away with the frame, while the
    // first 10 bytes of a frame stay for the next read.
    for (int v : {0, 1}) {
        const QByteArray a = fspRequest(v, 1, true, ByeHex).encode();
        const QByteArray b = fspRequest(v, 2, false, QString()).encode();
        const char *n = v ? "cash" : "text";
        QTest::addRow("%s: three reads", n) << v << QList<QByteArray>{a.left(5), a.mid(5, 20), a.mid(25)} << 1 << 0;
        QTest::addRow("%s: two frames in one read", n) << v << QList<QByteArray>{a + b} << 2 << 0;
        QTest::addRow("%s: noise first", n) << v << QList<QByteArray>{"garbage" + a} << 1 << 0;
        QTest::addRow("%s: stray end first", n) << v << QList<QByteArray>{(v ? QByteArray("\x10\x03", 2) : QByteArray("\x03")) + a}
                                                << 1 << 0;
        QTest::addRow("%s: start held", n) << v << QList<QByteArray>{a.left(10)} << 0 << 10;
        // Bytes without a start are kept up to 32768 and one more empties the buffer; these two
        // rows fix both sides of the limit.
        QTest::addRow("%s: 32768 noise kept", n) << v << QList<QByteArray>{QByteArray(32768, 'n')} << 0 << 32768;
        QTest::addRow("%s: 32769 noise dropped", n) << v << QList<QByteArray>{QByteArray(32769, 'n')} << 0 << 0;
    }
    const QByteArray a = fspRequest(1, 1, true, ByeHex).encode();
    QTest::newRow("cash: DLE CAN cancels") << 1 << QList<QByteArray>{a.left(12) + QByteArray("\x10\x18", 2) + a} << 1 << 0;
    // In 10 10 02 the two DLE bytes are one data byte, so the 02 after them does not make a start.
    // The six bytes stay in the buffer as noise.
    QTest::newRow("cash: doubled DLE is no start")
        << 1 << QList<QByteArray>{QByteArray("\x10\x10\x02\x10\x10\x03", 6)} << 0 << 6;
}

void FspFramesTest::extractors()
{
    QFETCH(int, variant);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(int, frames);
    QFETCH(int, left);
    const auto extract = variant ? extractCashFrame : extractTextFrame;
    QByteArray buffer;
    int taken = 0;
    for (const QByteArray &r : reads) {
        buffer += r;
        // An extractor removes one frame from the buffer and returns empty when no complete one is
        // there, so it is called until then. One call per read would leave the second of two
        // frames behind.
        for (QByteArray f = extract(buffer); !f.isEmpty(); f = extract(buffer)) {
            DeviceFrame d(variant);
            QCOMPARE(d.decode(f), 0);
            ++taken;
        }
    }
    QCOMPARE(taken, frames);
    QCOMPARE(buffer.size(), left);
}

void FspFramesTest::heldStartIsBounded()
{
    for (int v : {0, 1}) {
        const auto extract = v ? extractCashFrame : extractTextFrame;
        // Some 20000 bytes are well under the 32768 kept as noise, yet they are dropped, so a
        // started frame has a lower bound of its own. The good frame then shows that the buffer is
        // usable again.
        QByteArray buffer = (v ? QByteArray("\x10\x02", 2) : QByteArray("\x02")) + QByteArray(20000, 'A');
        QVERIFY(extract(buffer).isEmpty());
        QVERIFY(buffer.isEmpty());
        const QByteArray good = fspRequest(v, 3, true, ByeHex).encode();
        buffer += good;
        QCOMPARE(extract(buffer), good);
    }
}

void FspFramesTest::sameAsCashLibrary_data()
{
    QTest::addColumn<int>("token");
    QTest::addColumn<bool>("first");
    // 16 and 4112 are 0x10 and 0x1010, which double one and two bytes of the token; 0 and 9999
    // double none.
    for (int t : {0, 16, 4112, 9999})
        for (bool first : {true, false})
            QTest::addRow("%d %s", t, first ? "first" : "follow-up") << t << first;
}

void FspFramesTest::sameAsCashLibrary()
{
    QFETCH(int, token);
    QFETCH(bool, first);
    // No field value here contains 0x10, so both libraries write the same length word and the
    // frames can be compared byte for byte. stuffedFieldsReadByBoth() takes the other case.
    const DeviceFrame mine = fspRequest(1, quint16(token), first, first ? QString(ByeHex) : QString());
    travek_cash::POS_Request req;
    req.command = 3990;
    req.token = quint32(token);
    travek_cash::POS_Value v[3];
    v[0].SetByte(1);
    v[1].SetByte(first ? 3 : 0);
    v[2].SetText(first ? ByeHex : "");
    req.params.assign(v, v + 3);
    const std::vector<uint8_t> theirs = travek_cash::BuildFrame(req, travek_cash::Scrambling());
    const QByteArray bytes = mine.encode();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(theirs.data()), int(theirs.size())), bytes);

    travek_cash::POS_Request parsed;
    QCOMPARE(travek_cash::ParseFrame(parsed, reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                                     travek_cash::Scrambling()),
             0);
    QCOMPARE(parsed.token, quint32(token));
    QCOMPARE(parsed.replies.size(), size_t(3));
    QCOMPARE(parsed.replies[2].Text(), std::string(first ? ByeHex : ""));
    DeviceFrame back(1);
    QCOMPARE(back.decode(QByteArray(reinterpret_cast<const char *>(theirs.data()), int(theirs.size()))), 0);
    QCOMPARE(back.replyField("1"), QString(first ? "3" : "0"));
}

void FspFramesTest::stuffedFieldsReadByBoth()
{
    // Doubling adds two bytes to the V value and one to the text, so the two length words differ
    // by three.
    DeviceFrame mine(1, 0x1010, "3990");
    mine.addField("0", "4112", 'V');
    mine.addField("1", "a\x10z", 'S');
    travek_cash::POS_Request req;
    req.command = 3990;
    req.token = 0x1010;
    travek_cash::POS_Value v[2];
    v[0].SetWord(0x1010);
    v[1].SetText("a\x10z");
    req.params.assign(v, v + 2);
    const std::vector<uint8_t> t = travek_cash::BuildFrame(req, travek_cash::Scrambling());
    const QByteArray theirs(reinterpret_cast<const char *>(t.data()), int(t.size()));
    const QByteArray ours = mine.encode();
    // The length word counts the field bytes as sent here, before stuffing there.
    QCOMPARE(ours.size(), theirs.size());
    int differing = 0;
    // Comparing by index relies on the equal sizes checked above. A shift by one byte would make
    // far more than four positions differ.
    for (int i = 0; i < ours.size(); ++i)
        differing += ours.at(i) != theirs.at(i);
    QVERIFY(differing >= 1 && differing <= 4); // the length word and the CRC over it
    DeviceFrame back(1);
    QCOMPARE(back.decode(theirs), 0);
    QCOMPARE(back.replyField("0"), QString("4112"));
    QCOMPARE(back.replyField("1"), QString("a\x10z"));
    travek_cash::POS_Request parsed;
    QCOMPARE(travek_cash::ParseFrame(parsed, reinterpret_cast<const uint8_t *>(ours.constData()), size_t(ours.size()),
                                     travek_cash::Scrambling()),
             0);
    QCOMPARE(parsed.replies[0].GetWord(), quint16(0x1010));
    QCOMPARE(parsed.replies[1].Text(), std::string("a\x10z"));
}

void FspFramesTest::pythonCodecs()
{
    // The cash peer reads our requests, and we read the replies it writes.
    QStringList frames;
    // 9999 is odd, so it goes out in the follow-up form with an empty payload. Frames travel as
    // hex, one to a line, because raw bytes could include a newline.
    for (int t : {0, 16, 4112, 9999})
        frames << QString::fromLatin1(fspRequest(1, quint16(t), t % 2 == 0, ByeHex).encode().toHex());
    const QStringList decoded = python({script("proto-travek-cash/tests/cash_peer.py"), "--decode"}, frames);
    QCOMPARE(decoded.size(), 4);
    for (const QString &line : decoded) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(o.value("ok").toBool() && o.value("crc").toBool(), qPrintable(line));
        QCOMPARE(o.value("code").toInt(), 3990);
    }
    const QStringList encoded = python({script("proto-travek-cash/tests/cash_peer.py"), "--encode"},
                                       {R"({"token": 4112, "code": 3990, "fields": [["B", 1], ["B", 2], ["S", "41f9"]]})"});
    QCOMPARE(encoded.size(), 1);
    DeviceFrame r(1);
    QCOMPARE(r.decode(QByteArray::fromHex(encoded.first().toLatin1())), 0);
    QCOMPARE(r.token(), quint16(4112));
    QCOMPARE(r.replyField("1"), QString("2"));
    QCOMPARE(r.replyField("2"), QString("41f9"));

    // The proxy's text codec: the worked examples, and both ways on a reply.
    QProcess self;
    self.start("python3", {script("fsp/tests/svc_proxy.py"), "--selftest"});
    // This is also false when the process could not start, so a missing python3 fails here and is
    // not taken for exit code 0.
    QVERIFY(self.waitForFinished(30000));
    QCOMPARE(self.exitCode(), 0);
    const QString text = QString::fromLatin1(fspRequest(0, 77, true, ByeHex).encode());
    QProcess codec;
    // With -c, sys.argv[1] is the first argument after the program text: the scripts folder, put
    // on the import path. sys.argv[2] is our frame in hex, free of control characters. The first
    // output line is what Python read from it, the second a reply for token 78 that is decoded
    // below.
    codec.start("python3", {"-c",
                            "import sys; sys.path.insert(0, sys.argv[1]); import svc_proxy as p;"
                            "f = p.text_decode(bytes.fromhex(sys.argv[2])); print(f[0], f[1], f[4], dict(f[3])['da']);"
                            "print(p.reply_frame(False, 78, 2, '41f9').hex())",
                            script("fsp/tests"), QString::fromLatin1(text.toLatin1().toHex())});
    QVERIFY(codec.waitForFinished(30000));
    const QStringList out = QString::fromUtf8(codec.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0), QString("svc 77 True %1").arg(ByeHex));
    DeviceFrame reply(0);
    QCOMPARE(reply.decode(QByteArray::fromHex(out.at(1).toLatin1())), 0);
    QCOMPARE(reply.token(), quint16(78));
    QCOMPARE(reply.replyField("fl"), QString("2"));
    QCOMPARE(reply.replyField("da"), QString("41f9"));
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included after it because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(FspFramesTest)
#include "tst_fspframes.moc"
