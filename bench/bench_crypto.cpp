// Per-document signature checks of a device verification: one RSA-512 (maker
// key, SHA-1) and one RSA-2048 (device certificate, SHA-256) per document.
#include "PublicKey.h"
#include "R7Jose.h"
#include "crypto.h"

#include <benchmark/benchmark.h>

using testkit::TestKey;

static void BM_VerifySha1HexKey512(benchmark::State &state)
{
    PublicKey key(testkit::modulusHex(TestKey::Maker0), testkit::exponentHex(TestKey::Maker0));
    const QByteArray digest = QCryptographicHash::hash("document", QCryptographicHash::Sha1);
    const QByteArray signature = testkit::signDigest(TestKey::Maker0, QCryptographicHash::Sha1, digest);
    for (auto _ : state)
        benchmark::DoNotOptimize(key.verifySHASign(digest, signature));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifySha1HexKey512);

static void BM_VerifySha256CertificateKey2048(benchmark::State &state)
{
    PublicKey key(testkit::makeCertificate(TestKey::DeviceA));
    const QByteArray digest = QCryptographicHash::hash("document", QCryptographicHash::Sha256);
    const QByteArray signature = testkit::signDigest(TestKey::DeviceA, QCryptographicHash::Sha256, digest);
    for (auto _ : state)
        benchmark::DoNotOptimize(key.verifySHA256Sign(digest, signature));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifySha256CertificateKey2048);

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
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 13);
    const QByteArray jws = testkit::writeJws(data, QStringLiteral("RECDATA.DAT"));
    for (auto _ : state) {
        R7Jose jose;
        benchmark::DoNotOptimize(jose.verifyFromData(data, jws, QStringLiteral("RECDATA.DAT")));
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_JoseVerifyFromData1MiB);

BENCHMARK_MAIN();
