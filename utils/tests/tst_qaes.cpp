/*
 * Turns text into QAes tokens and back, and checks the layout of what lies between. A token is
 * Base64 over a 16-byte IV, a 4-byte big-endian ciphertext length and the ciphertext, so the
 * helpers below decode it and read the parts at offsets 0, 16 and 20. The tests cover round trips,
 * fresh IVs, damaged headers and lengths, and finally a decryption by the openssl program, which
 * must therefore be on the PATH.
 */
#include "QAes.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSysInfo>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray tokenBytes(const QString &token)
{
    return QByteArray::fromBase64(token.toLatin1());
}

QString tokenText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The caller must pass at least 20 bytes, since the four bytes at offset 16 are read without a
// size check.
quint32 lengthField(const QByteArray &bytes)
{
    return qFromBigEndian<quint32>(bytes.constData() + 16);
}

// Runs openssl with the input on stdin; the standard output, or a null array.
QByteArray openssl(const QStringList &args, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForStarted())
        return QByteArray();
    process.write(input);
    // openssl reads until end of input; without closing the channel it would wait for more and the
    // call would run into the 30-second limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

class QAesTest : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("paddedLength");

        QTest::newRow("empty") << QString() << 16;
        QTest::newRow("short") << QStringLiteral("abc") << 16;
        // Text that fills a block gets no further one: 16 bytes stay 16. Empty text still takes a
        // whole block.
        QTest::newRow("exactly 16 bytes") << QStringLiteral("0123456789abcdef") << 16;
        QTest::newRow("17 bytes") << QStringLiteral("0123456789abcdefg") << 32;
        // The length is counted in UTF-8 bytes: 17 letters and blanks, nine of them two bytes
        // long, make 26 bytes, padded to 32.
        QTest::newRow("Polish letters") << QStringLiteral(u"Zażółć gęślą jaźń") << 32;
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, paddedLength);
        const QAes aes;
        const QString token = aes.encryptMessage(text);
        const QByteArray bytes = tokenBytes(token);
        QCOMPARE(bytes.size(), 20 + paddedLength);
        QCOMPARE(lengthField(bytes), quint32(paddedLength));
        QCOMPARE(aes.decryptMessage(token), text);
        QCOMPARE(QAes(aes).decryptMessage(token), text);
        // 20 header bytes and one block are 36 bytes, which Base64 writes as 36 / 3 * 4 = 48
        // characters.
        if (text.isEmpty())
            QCOMPARE(token.size(), 48);
    }

    void eachTokenHasItsOwnIv()
    {
        const QAes aes;
        const QString first = aes.encryptMessage(QStringLiteral("same text"));
        const QString second = aes.encryptMessage(QStringLiteral("same text"));
        QVERIFY(first != second);
        QVERIFY(tokenBytes(first).left(16) != tokenBytes(second).left(16));
        QCOMPARE(aes.decryptMessage(first), QStringLiteral("same text"));
        QCOMPARE(aes.decryptMessage(second), QStringLiteral("same text"));
    }

    void decryptionCutsAtFirstNul()
    {
        const QAes aes;
        const QString withNul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
        // The padding is zero bytes and the text's own length is not stored, so a NUL inside the
        // text looks like the start of the padding.
        QCOMPARE(aes.decryptMessage(aes.encryptMessage(withNul)), QStringLiteral("before"));
    }

    void unacceptableTokens_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        const QAes aes;
        // 17 bytes of text give 32 of ciphertext, so the good token has 52 bytes. Cut to 35 or 37,
        // it keeps 15 or 17 ciphertext bytes, neither a whole block.
        const QByteArray good = tokenBytes(aes.encryptMessage(QStringLiteral("0123456789abcdefg")));
        QByteArray longer = good;
        qToBigEndian<quint32>(48, longer.data() + 16);
        QByteArray shorter = good;
        qToBigEndian<quint32>(16, shorter.data() + 16);
        QByteArray huge = good;
        // A multiple of 16 that passes a block-size check, yet adding the 20 header bytes in 32
        // bits wraps round to 4.
        qToBigEndian<quint32>(0xFFFFFFF0u, huge.data() + 16);

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("35 bytes") << good.left(35);
        QTest::newRow("17-byte ciphertext") << good.left(37);
        QTest::newRow("header only") << good.left(20);
        QTest::newRow("length field too large") << longer;
        QTest::newRow("length field too small") << shorter;
        QTest::newRow("length field huge") << huge;
    }

    void unacceptableTokens()
    {
        QFETCH(QByteArray, bytes);
        // QString's comparison treats null and empty as equal, so this accepts either.
        QCOMPARE(QAes().decryptMessage(tokenText(bytes)), QString());
    }

    void notBase64GivesEmptyText()
    {
        QCOMPARE(QAes().decryptMessage(QStringLiteral(u"żółw!!!")), QString());
    }

    void opensslDecryptsToken()
    {
        // The key is the SHA-256 of the host name with its halves folded,
        // the second one reversed; openssl must read the token with it.
        const QByteArray digest = openssl({ QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-binary") },
            QSysInfo::machineHostName().toLatin1());
        // Also stops the test here when openssl could not run, before the loop indexes an empty
        // array.
        QCOMPARE(digest.size(), 32);
        QByteArray key(16, '\0');
        for (int i = 0; i < 16; ++i)
            key[i] = char(digest.at(i) ^ digest.at(31 - i));

        const QString text = QStringLiteral(u"Kasa fiskalna nr 7: zażółć");
        const QByteArray bytes = tokenBytes(QAes().encryptMessage(text));
        const QByteArray plain = openssl({ QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-cbc"),
                                             QStringLiteral("-nopad"), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
                                             QStringLiteral("-iv"), QString::fromLatin1(bytes.left(16).toHex()) },
            bytes.mid(20));
        // With -nopad openssl leaves the fill in place: the text is 30 bytes in UTF-8, so two zero
        // bytes must follow it.
        QCOMPARE(plain.size(), bytes.size() - 20);
        QCOMPARE(QString::fromUtf8(plain.left(plain.indexOf('\0'))), text);
        QVERIFY(plain.mid(plain.indexOf('\0')).count('\0') == plain.size() - plain.indexOf('\0'));
    }
};

QTEST_GUILESS_MAIN(QAesTest)
#include "tst_qaes.moc"
