/*
 * Checks the C++ frame builder and parser against a separate Python codec, so that an error made
 * alike in both C++ directions would still show. One test builds request frames and has the codec
 * decode them; the other has the codec encode replies and parses those. Both exchange one JSON
 * object per line with a single codec run and rely on order alone, answer n belonging to input n.
 * Both also go through the same list of scrambling settings.
 */
#include "CashFrame.h"
#include "CashTestUtil.h"
#include "POS_Request.h"

#include <QtTest>

#include <memory>

using namespace travek_cash;
using namespace cashtest;

namespace {

// What the independent Python codec wrote for lines of input, or why it failed.
struct PeerRun
{
    QStringList out;
    // Empty means success; callers check it before they look at out, which stays empty on failure.
    QString failure;
};

// Runs the codec for as long as it takes: on a busy machine starting Python
// and scrambling every frame may take many seconds, and a hung codec is
// ended by the test's own time-out.
PeerRun runPeer(const QStringList &args, const QStringList &lines)
{
    PeerRun run;
    QProcess p;
    p.start("python3", QStringList{cashtest::peerScript()} + args);
    if (!p.waitForStarted(-1)) {
        run.failure = QStringLiteral("python3 did not start: ") + p.errorString();
        return run;
    }
    p.write((lines.join('\n') + '\n').toUtf8());
    // Closing the input tells the codec that no more lines follow; a codec that reads to the end
    // of its input would otherwise wait forever, as would the unlimited wait below.
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        run.failure = QStringLiteral("the codec failed (exit %1, %2): %3")
                          .arg(p.exitCode())
                          .arg(p.errorString(), QString::fromUtf8(p.readAllStandardError()));
        return run;
    }
    // The final newline would leave an empty last entry; skipping it lets callers compare the
    // number of answers with the number of lines.
    run.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

void addAllTypes(POS_Request &r)
{
    // One value is reused, since each push_back stores a copy. The values are chosen to put 0x10,
    // the byte that has to be doubled inside a frame, into the field data.
    POS_Value v;
    v.SetByte(0x10);
    r.params.push_back(v);
    v.SetWord(0x1010);
    r.params.push_back(v);
    v.SetLong(0x10203010);
    r.params.push_back(v);
    v.SetCurrency("-10,10");
    r.params.push_back(v);
    v.SetNumeric("1010");
    r.params.push_back(v);
    v.SetQuantity("0.010");
    r.params.push_back(v);
    v.SetText(std::string("a\x10z"));
    r.params.push_back(v);
}

QJsonArray expectedFields(const POS_Request &r)
{
    QJsonArray out;
    for (const POS_Value &v : r.params) {
        const char t = static_cast<char>(v.GetType());
        QJsonArray f{QString(QChar(t))};
        switch (t) {
        case 'B': f.append(int(v.GetByte())); break;
        case 'V': f.append(int(v.GetWord())); break;
        // JSON numbers are doubles here, which hold every 32-bit unsigned value exactly, while an
        // int would turn those from 2^31 up negative.
        case 'L': f.append(double(v.GetLong())); break;
        case 'S': f.append(QString::fromLatin1(v.Text().c_str())); break;
        // A quantity is compared with all 7 bytes of its decimal, the first included; the default
        // branch skips that first byte and compares the other 6.
        case 'Q':
            f.append(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(v.GetDecimal().data()), 7).toHex()));
            break;
        default:
            f.append(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(v.GetDecimal().data() + 1), 6).toHex()));
        }
        out.append(f);
    }
    return out;
}

uint16_t crcOfFrame(const std::vector<uint8_t> &frame)
{
    // Undoes the byte stuffing between the two-byte start and end marks: a 0x10 is skipped and the
    // byte after it kept, so 10 10 yields a single 0x10. Without this, a CRC holding 0x10 would be
    // read from the wrong bytes.
    std::vector<uint8_t> body;
    for (size_t i = 2; i + 2 < frame.size(); ++i) {
        if (frame[i] == 0x10)
            ++i;
        body.push_back(frame[i]);
    }
    // The CRC is the last two bytes of the body, low byte first: 34 12 gives 0x1234. The frame
    // must hold at least these two bytes.
    return static_cast<uint16_t>(body[body.size() - 2] | (body.back() << 8));
}

} // namespace

class TestCashPeerCheck : public QObject
{
    Q_OBJECT

private slots:
    // C++-built requests read by the Python codec in the host-to-device key order.
    void requestsReadByPeer()
    {
        // Runs parallel to methods and lines: entry i of each describes the same frame, so all
        // three must be filled together.
        std::vector<std::unique_ptr<POS_Request>> requests;
        std::vector<int> methods;
        QStringList lines;
        for (const Setting &set : settings()) {
            // 0x10 in token, command, length and fields.
            auto a = std::make_unique<POS_Request>();
            a->token = 0x10101010;
            a->command = 0x1010;
            addAllTypes(*a);
            // No fields: the length word 0x0010 is stuffed.
            auto b = std::make_unique<POS_Request>();
            b->token = 0x123;
            b->command = 501;
            // A CRC holding 0x10.
            auto c = std::make_unique<POS_Request>();
            c->command = 77;
            addAllTypes(*c);
            // Tries tokens from 1 up until either CRC byte is 0x10. The flags are cleared on each
            // turn, so that the tries differ only in the token.
            for (uint32_t t = 1;; ++t) {
                c->token = t;
                c->flags = 0;
                const uint16_t crc = crcOfFrame(BuildFrame(*c, set.s));
                if ((crc & 0xFF) == 0x10 || (crc >> 8) == 0x10)
                    break;
            }
            // Goes over pointers to the owners because the elements of an initializer list are
            // const and could not be moved from. The move comes last, after the frame has been
            // built from the request.
            for (auto *r : {&a, &b, &c}) {
                const QString frame = hexOf(BuildFrame(**r, set.s)).remove(' ');
                lines << QString(R"({"method":%1,"key":"%2","frame":"%3"})").arg(set.s.method).arg(set.keyHex, frame);
                methods.push_back(set.s.method);
                requests.push_back(std::move(*r));
            }
        }
        const PeerRun peer = runPeer({"--decode"}, lines);
        QVERIFY2(peer.failure.isEmpty(), qPrintable(peer.failure));
        const QStringList &out = peer.out;
        QCOMPARE(out.size(), lines.size());
        for (int i = 0; i < out.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(out[i].toUtf8()).object();
            QVERIFY2(o.value("ok").toBool(), qPrintable(out[i]));
            QVERIFY(o.value("crc").toBool());
            const POS_Request &r = *requests[size_t(i)];
            QCOMPARE(o.value("token").toDouble(), double(r.token));
            QCOMPARE(o.value("code").toInt(), int(r.command));
            // The expected flags value is 1 for any scrambling method other than 0; the replies in
            // the other test are written by the same rule.
            QCOMPARE(o.value("flags").toInt(), methods[size_t(i)] ? 1 : 0);
            QCOMPARE(o.value("fields").toArray(), expectedFields(r));
        }
    }

    // Replies written by the Python codec in the device-to-host key order.
    void repliesWrittenByPeer()
    {
        const QString fields = R"([["B",16],["V",4112],["L",270544912],["K","999999998990"],)"
                               R"(["N","000000001010"],["Q","03000000000010"],["S","x\u0010y"]])";
        QStringList in;
        for (const Setting &set : settings()) {
            const int flags = set.s.method ? 1 : 0;
            in << QString(R"({"method":%1,"key":"%2","flags":%3,"token":4112,"code":501,"fields":%4})")
                      .arg(set.s.method).arg(set.keyHex).arg(flags).arg(fields)
               << QString(R"({"method":%1,"key":"%2","flags":%3,"token":7,"code":1,"fields":[]})")
                      .arg(set.s.method).arg(set.keyHex).arg(flags);
        }
        const PeerRun peer = runPeer({"--encode"}, in);
        QVERIFY2(peer.failure.isEmpty(), qPrintable(peer.failure));
        const QStringList &out = peer.out;
        QCOMPARE(out.size(), in.size());
        int i = 0;
        for (const Setting &set : settings()) {
            POS_Request rep;
            // Each setting wrote two lines, so each turn takes two answers: first the reply with
            // fields, then the one without.
            const auto f = testkit::cash::fromHex(out[i++].toStdString());
            QCOMPARE(ParseFrame(rep, f.data(), f.size(), set.s), PARSE_OK);
            QCOMPARE(rep.token, 4112u);
            QCOMPARE(rep.command, uint16_t(501));
            QCOMPARE(int(rep.replies.size()), 7);
            QCOMPARE(rep.replies[0].GetByte(), uint8_t(16));
            QCOMPARE(rep.replies[1].GetWord(), uint16_t(4112));
            QCOMPARE(rep.replies[2].GetLong(), 270544912u);
            QCOMPARE(*rep.replies[3].GetText(','), std::string("-10,10"));
            QCOMPARE(*rep.replies[4].GetText(','), std::string("1010"));
            QCOMPARE(*rep.replies[5].GetText(','), std::string("0,010"));
            QCOMPARE(*rep.replies[6].GetText(','), std::string("x\x10y"));
            POS_Request acc;
            const auto g = testkit::cash::fromHex(out[i++].toStdString());
            QCOMPARE(ParseFrame(acc, g.data(), g.size(), set.s), PARSE_OK);
            QCOMPARE(acc.command, uint16_t(1));
        }
    }

private:
    struct Setting
    {
        Scrambling s;
        // The same key as s.key, as hex text for the codec; the two must be changed together, or
        // the sides scramble differently.
        QString keyHex;
    };
    static std::vector<Setting> settings()
    {
        std::vector<Setting> out(3);
        out[1].s.method = 1;
        out[1].s.key = {0xA5, 0x5A};
        out[1].keyHex = "a55a";
        out[2].s.method = 2;
        out[2].s.key = {0x10, 0xFF, 0x3C};
        // This key itself contains 0x10.
        out[2].keyHex = "10ff3c";
        return out;
    }
};

QTEST_GUILESS_MAIN(TestCashPeerCheck)
#include "tst_cashpeercheck.moc"
