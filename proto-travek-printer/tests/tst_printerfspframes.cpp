/*
 * Runs two independent codecs for the same text frame against each other: BuildTextFrame with
 * ReadTextFrame, and DeviceFrame in its text variant. For requests both build from the same
 * fields, the bytes must match, and each then reads what the other built. For replies one frame
 * goes to both readers, and command, token, error and values must agree. The reply rows state no
 * expected values, so they would not notice an error that both readers share.
 */
#include "DeviceFrame.h"
#include "PrinterFrame.h"
#include "PrinterTestUtil.h"
#include "PrinterWire.h"

#include <QtTest>

using namespace printertest;
using namespace travek_printer;
namespace tk = testkit::printer;

// QTest passes column data through QMetaType, so TextValues must be declared before addColumn and
// QFETCH can use it. The macro specialises a Qt template and therefore has to stand outside any
// namespace.
Q_DECLARE_METATYPE(TextValues)

namespace {

// The length is passed explicitly, so a zero byte inside a frame does not cut the copy short.
QByteArray qbytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

std::vector<uint8_t> vbytes(const QByteArray &b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Both codecs' values are turned into the same "name=value" lists, as their field types differ.
// Order counts, and when lists differ QCOMPARE can name the index.
QStringList ours(const TextValues &values)
{
    QStringList out;
    for (const auto &v : values)
        out << QString::fromStdString(v.first + "=" + v.second);
    return out;
}

QStringList theirs(const DeviceFrame &f)
{
    QStringList out;
    for (const DeviceFrameField &v : f.replyFields())
        out << v.name + "=" + v.value;
    return out;
}

} // namespace

// The FSP client wraps its packets in printer text frames with a codec of its
// own (variant 0 of its device frames): "svc" requests come out byte for
// byte the same, and replies, error replies included, read alike both ways.
class TestPrinterFspFrames : public QObject
{
    Q_OBJECT

    TestFolder m_folder;

private slots:
    void svcRequests_data()
    {
        QTest::addColumn<int>("token");
        QTest::addColumn<TextValues>("fields");
        QTest::newRow("first request") << 12 << TextValues{{"id", "1"}, {"fl", "3"}, {"da", "4a5600000000000000000000"}};
        // An empty value still puts its name on the wire, and must come back as a field with an
        // empty value instead of vanishing.
        QTest::newRow("follow-up") << 13 << TextValues{{"id", "1"}, {"fl", "0"}, {"da", ""}};
        // The names in these rows have two characters because the readers split a field there; a
        // shorter name would not survive the round trip.
        QTest::newRow("last token") << 9999 << TextValues{{"id", "7"}, {"fl", "2"}, {"da", std::string(4200, 'f')}};
        QTest::newRow("token 0") << 0 << TextValues{{"id", "1"}};
    }

    void svcRequests()
    {
        QFETCH(int, token);
        QFETCH(TextValues, fields);
        const std::vector<uint8_t> mine = BuildTextFrame("svc", uint16_t(token), fields);
        DeviceFrame fsp(DeviceFrame::TextVariant, quint16(token), "svc");
        for (const auto &f : fields)
            fsp.addField(QString::fromStdString(f.first), QString::fromStdString(f.second), QLatin1Char('S'));
        // Comparing whole frames also covers field order, token padding and the CRC.
        QCOMPARE(fsp.encode(), qbytes(mine));

        TextReply read;
        const std::vector<uint8_t> built = vbytes(fsp.encode());
        QCOMPARE(ReadTextFrame(built.data(), built.size(), read), TEXT_READ_OK);
        QCOMPARE(read.command, std::string("svc"));
        QCOMPARE(int(read.token), token);
        // The values must equal the input exactly, so neither the token nor the checksum may show
        // up among them.
        QCOMPARE(read.values, fields);
        DeviceFrame back(DeviceFrame::TextVariant);
        // DeviceFrame reports success as 0.
        QCOMPARE(back.decode(qbytes(mine)), 0);
        QCOMPARE(back.command(), QString("svc"));
        QCOMPARE(int(back.token()), token);
        QCOMPARE(theirs(back), ours(fields));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("frame");
        auto tkFrame = [](const std::string &cmd, int token, int error, TextValues fields) {
            return qbytes(tk::encode(tk::TextFrame{cmd, token, error, std::move(fields)}));
        };
        QTest::newRow("values") << tkFrame("svc", 12, 0, {{"fl", "2"}, {"da", "4a56"}});
        QTest::newRow("error reply") << tkFrame("svc", 3, 5, {});
        QTest::newRow("error reply with values") << tkFrame("svc", 3, 9, {{"ab", "1"}, {"cd", ""}});
        QTest::newRow("ERR reply") << tkFrame("ERR", 3, 3, {});
        // 65541 is 65536 + 5, so an error kept to 16 bits is 5. The test asks only that both
        // readers arrive at the same number.
        QTest::newRow("error kept to 16 bits") << tkFrame("svc", 4, 65541, {});
        QTest::newRow("status") << tkFrame("sdev", 77, 0, {{"ds", "5"}, {"qe", "0"}});
        // The other rows come from the test kit; this one has the library's builder as its source,
        // with an empty last value.
        QTest::newRow("built by the library") << qbytes(BuildTextFrame("svc", 5, {{"fl", "0"}, {"da", ""}}));
    }

    void replies()
    {
        QFETCH(QByteArray, frame);
        const std::vector<uint8_t> bytes = vbytes(frame);
        TextReply mine;
        QCOMPARE(ReadTextFrame(bytes.data(), bytes.size(), mine), TEXT_READ_OK);
        DeviceFrame fsp(DeviceFrame::TextVariant);
        QCOMPARE(fsp.decode(frame), 0);
        QCOMPARE(QString::fromStdString(mine.command), fsp.command());
        QCOMPARE(int(mine.token), int(fsp.token()));
        // The error number is compared by itself as well as through the values, since each reader
        // also keeps it in a place of its own.
        QCOMPARE(int(mine.error), fsp.errorCode());
        QCOMPARE(ours(mine.values), theirs(fsp));
    }
};

QTEST_GUILESS_MAIN(TestPrinterFspFrames)
#include "tst_printerfspframes.moc"
