// Per-document signature checks of a device verification: one RSA-512 (maker
// key, SHA-1) and one RSA-2048 (device certificate, SHA-256) per document,
// through the fast path (libcrypto) and through mbed TLS alone, and the
// document digests through libcrypto and through QCryptographicHash.
#include "PublicKey.h"
#include "R7Digest.h"
#include "R7Jose.h"
#include "crypto.h"

#include <benchmark/benchmark.h>

using testkit::TestKey;

// Argument: 0 the fast path, 1 mbed TLS alone.
PublicKey::Checker checkerOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? PublicKey::Checker::Fast : PublicKey::Checker::MbedTls;
}

// Key, digest and signature are made once before the loop, so each iteration times a single
// verifySHASign call. The digest is passed in ready-made, which keeps hashing out of the figure.
static void BM_VerifySha1HexKey512(benchmark::State &state)
{
    PublicKey key(testkit::modulusHex(TestKey::Maker0), testkit::exponentHex(TestKey::Maker0));
    key.setChecker(checkerOf(state));
    const QByteArray digest = QCryptographicHash::hash("document", QCryptographicHash::Sha1);
    const QByteArray signature = testkit::signDigest(TestKey::Maker0, QCryptographicHash::Sha1, digest);
    for (auto _ : state)
        benchmark::DoNotOptimize(key.verifySHASign(digest, signature));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifySha1HexKey512)->Arg(0)->Arg(1);

// Here the key comes from a certificate instead of a modulus and exponent. It is also built before
// the loop, so loading the certificate is measured only in BM_PublicKeyFromDer.
static void BM_VerifySha256CertificateKey2048(benchmark::State &state)
{
    PublicKey key(testkit::makeCertificate(TestKey::DeviceA));
    key.setChecker(checkerOf(state));
    const QByteArray digest = QCryptographicHash::hash("document", QCryptographicHash::Sha256);
    const QByteArray signature = testkit::signDigest(TestKey::DeviceA, QCryptographicHash::Sha256, digest);
    for (auto _ : state)
        benchmark::DoNotOptimize(key.verifySHA256Sign(digest, signature));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifySha256CertificateKey2048)->Arg(0)->Arg(1);

// A signature that does not verify costs both libraries on the fast path.
static void BM_RejectSha256CertificateKey2048(benchmark::State &state)
{
    PublicKey key(testkit::makeCertificate(TestKey::DeviceA));
    key.setChecker(checkerOf(state));
    const QByteArray digest = QCryptographicHash::hash("document", QCryptographicHash::Sha256);
    // DeviceB signs while the key is DeviceA's, so the signature covers the right digest but
    // cannot match the key. Signing with DeviceA here would just repeat the accepting benchmark.
    const QByteArray signature = testkit::signDigest(TestKey::DeviceB, QCryptographicHash::Sha256, digest);
    for (auto _ : state)
        benchmark::DoNotOptimize(key.verifySHA256Sign(digest, signature));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RejectSha256CertificateKey2048)->Arg(0)->Arg(1);

// A document's digest. Arguments: 0 SHA-256, 1 SHA-1; then 0 libcrypto (one
// object reused), 1 QCryptographicHash.
static void BM_DocumentDigest(benchmark::State &state)
{
    const QByteArray document(1500, 'd');
    const bool sha1 = state.range(0) == 1;
    // Built outside the loop so that its set-up is not timed. Each pass adds the document again
    // after result(), so the figure stands for one document only while result() leaves the object
    // ready for new data.
    R7Digest digest(sha1 ? R7Digest::Sha1 : R7Digest::Sha256);
    const QCryptographicHash::Algorithm qtAlgorithm = sha1 ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256;
    for (auto _ : state) {
        if (state.range(1) == 0) {
            digest.addData(document);
            benchmark::DoNotOptimize(digest.result());
        } else {
            benchmark::DoNotOptimize(QCryptographicHash::hash(document, qtAlgorithm));
        }
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}
BENCHMARK(BM_DocumentDigest)->Args({ 0, 0 })->Args({ 0, 1 })->Args({ 1, 0 })->Args({ 1, 1 });

// The key is constructed and destroyed inside the loop, because loading the certificate is what is
// measured; only making the DER bytes stays outside.
static void BM_PublicKeyFromDer(benchmark::State &state)
{
    const QByteArray der = testkit::makeCertificate(TestKey::DeviceA);
    for (auto _ : state) {
        PublicKey key(der);
        benchmark::DoNotOptimize(key.validKey());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PublicKeyFromDer);

static void BM_JoseVerifyFromData1MiB(benchmark::State &state)
{
    QByteArray data(1 << 20, '\0');
    // 13 is odd, so the low byte of i * 13 runs through all 256 values before repeating: i = 20
    // gives 260, stored as 4. The largest product, 1048575 * 13 = 13631475, still fits in an int.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    const QByteArray jws = testkit::writeJws(data, QStringLiteral("RECDATA.DAT"));
    for (auto _ : state) {
        // A new object per pass keeps the state of one verification from reaching the next.
        R7Jose jose;
        benchmark::DoNotOptimize(jose.verifyFromData(data, jws, QStringLiteral("RECDATA.DAT")));
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_JoseVerifyFromData1MiB);

BENCHMARK_MAIN();
