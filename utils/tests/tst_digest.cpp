// R7Digest against QCryptographicHash: the same digests for messages around
// the block sizes, added whole or in pieces, one after another through one
// object, and through each thread's own objects while other threads hash.
#include <R7Digest.h>

#include <QCryptographicHash>
#include <QTest>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

QByteArray message(int length, int seed)
{
    QByteArray out(length, '\0');
    for (int i = 0; i < length; ++i)
        out[i] = char((i * 131 + seed * 17) & 0xFF);
    return out;
}

QCryptographicHash::Algorithm qtAlgorithm(R7Digest::Algorithm algorithm)
{
    return algorithm == R7Digest::Sha1 ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256;
}

} // namespace

class DigestTest : public QObject
{
    Q_OBJECT
private slots:
    void sameAsQt_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<int>("length");
        for (const R7Digest::Algorithm algorithm : { R7Digest::Sha1, R7Digest::Sha256 }) {
            // Empty, one byte, the padding edges of a 64-byte block, several blocks.
            for (const int length : { 0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 1 << 20 })
                QTest::addRow("%s, %d bytes", algorithm == R7Digest::Sha1 ? "SHA-1" : "SHA-256", length)
                    << int(algorithm) << length;
        }
    }

    void sameAsQt()
    {
        QFETCH(int, algorithm);
        QFETCH(int, length);
        const auto a = R7Digest::Algorithm(algorithm);
        const QByteArray bytes = message(length, length);
        const QByteArray expected = QCryptographicHash::hash(bytes, qtAlgorithm(a));

        QCOMPARE(R7Digest::hash(bytes, a), expected);
        R7Digest digest(a);
        // A message left over from before must not leak into the next one.
        digest.addData(message(77, 1));
        QCOMPARE(digest.result(), QCryptographicHash::hash(message(77, 1), qtAlgorithm(a)));
        // In uneven pieces, including empty ones.
        for (int at = 0, piece = 0; at < length; at += piece) {
            piece = std::min(length - at, (at % 7) * 13 + 1);
            digest.addData(bytes.constData() + at, piece);
            digest.addData(bytes.constData() + at, 0);
        }
        QCOMPARE(digest.result(), expected);
        digest.addData(bytes);
        QCOMPARE(digest.result(), expected);
    }

    // Each thread has its own objects: messages of several threads at once
    // never mix.
    void ofThisThread()
    {
        constexpr int kThreads = 4;
        constexpr int kMessages = 300;
        std::vector<int> wrong(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &wrong] {
                for (int i = 0; i < kMessages; ++i) {
                    const R7Digest::Algorithm a = (i + t) % 2 ? R7Digest::Sha1 : R7Digest::Sha256;
                    const QByteArray bytes = message(50 + i, t * kMessages + i);
                    R7Digest &digest = R7Digest::ofThisThread(a);
                    digest.addData(bytes.left(20));
                    digest.addData(bytes.mid(20));
                    if (digest.result() != QCryptographicHash::hash(bytes, qtAlgorithm(a)))
                        ++wrong[size_t(t)];
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong, std::vector<int>(kThreads, 0));
        QVERIFY(&R7Digest::ofThisThread(R7Digest::Sha1) != &R7Digest::ofThisThread(R7Digest::Sha256));
    }
};

QTEST_GUILESS_MAIN(DigestTest)
#include "tst_digest.moc"
