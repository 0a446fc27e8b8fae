/*
 * Checks RSA signatures with a key held either as modulus and exponent bytes or as a parsed
 * certificate. The array forms measure their input first and then join the pointer forms in one
 * internal check, which splits by key kind. Both branches may ask libcrypto for a quick yes and
 * otherwise let mbed TLS decide. Contexts derived from the key live in a private object that is
 * built on demand and dropped when another key is assigned. Each check rewrites the result code
 * and the record of which library answered, so both must be read before the next check.
 */
#include "PublicKey.h"

#include "R7MbedSupport.h"
#include "R7OpenSslRsa.h"

#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>
#include <mbedtls/x509_crt.h>

namespace {
constexpr int Sha256Length = 32;
constexpr int Sha1Length = 20;
// These lengths count for certificate keys only: 256 bytes fit a 2048-bit modulus, 64 bytes a
// 512-bit one. A hex key is read by its own length instead.
constexpr int Sha256SignatureLength = 256;
constexpr int Sha1SignatureLength = 64;
} // namespace

struct PublicKey::Private
{
    // The certificate is initialised even for a hex key, because the destructor frees it in either
    // case.
    Private() { mbedtls_x509_crt_init(&certificate); }
    ~Private()
    {
        mbedtls_x509_crt_free(&certificate);
        // The RSA context stays uninitialised until rsaContext() sets it up, so it may be freed
        // only once this flag is set.
        if (rsaBuilt)
            mbedtls_rsa_free(&rsa);
    }
    Private(const Private &) = delete;
    Private &operator=(const Private &) = delete;

    mbedtls_x509_crt certificate;
    bool hasCertificate = false;
    // The RSA context of a hex key, built at the first check and kept.
    mbedtls_rsa_context rsa;
    bool rsaBuilt = false;
    int rsaCode = 0;

    // libcrypto's copy of the key, made at the first check.
    enum class FastKey { Untried, Ready, Unavailable };
    // Unavailable is final for this object: a key that libcrypto could not take is not offered
    // again at later checks.
    FastKey fastKey = FastKey::Untried;
    R7OpenSslRsa fast;

    // True means that libcrypto confirmed the signature. False means only "not confirmed",
    // covering an unsupported digest type and an unusable key too, so the caller must still ask
    // mbed TLS.
    bool fastConfirms(const mbedtls_rsa_context *key, int mdType, const unsigned char *digest, int digestLength,
                      const unsigned char *signature, size_t signatureLength);
};

// Only a key that mbed TLS itself finds sound is handed over, as mbed TLS
// holds it, so both libraries always judge the same numbers; any other key
// is checked by mbed TLS alone.
bool PublicKey::Private::fastConfirms(const mbedtls_rsa_context *key, int mdType, const unsigned char *digest,
                                      int digestLength, const unsigned char *signature, size_t signatureLength)
{
    if (mdType != MBEDTLS_MD_SHA1 && mdType != MBEDTLS_MD_SHA256)
        return false;
    if (fastKey == FastKey::Untried) {
        // Set before the attempt, so that a failure at any step below leaves the key marked and is
        // not repeated.
        fastKey = FastKey::Unavailable;
        const size_t length = mbedtls_rsa_get_len(key);
        QByteArray modulus(int(length), '\0');
        // The exponent gets a buffer as long as the modulus; mbed TLS writes big-endian and fills
        // the front with zeros. With a 256-byte modulus, 65537 becomes 253 zero bytes followed by
        // 01 00 01.
        QByteArray exponent(int(length), '\0');
        auto *n = reinterpret_cast<unsigned char *>(modulus.data());
        auto *e = reinterpret_cast<unsigned char *>(exponent.data());
        if (mbedtls_rsa_check_pubkey(key) == 0
            && mbedtls_rsa_export_raw(key, n, length, nullptr, 0, nullptr, 0, nullptr, 0, e, length) == 0
            && fast.setKey(n, length, e, length))
            fastKey = FastKey::Ready;
    }
    return fastKey == FastKey::Ready
        && fast.confirms(mdType == MBEDTLS_MD_SHA256, digest, size_t(digestLength), signature, signatureLength);
}

PublicKey::PublicKey() = default;

// Only the bytes are stored here. Whether they form a usable RSA key shows at the first check,
// through its result code.
PublicKey::PublicKey(const QString &modulusHex, const QString &exponentHex)
    : m_n(QByteArray::fromHex(modulusHex.toLocal8Bit()))
    , m_e(QByteArray::fromHex(exponentHex.toLocal8Bit()))
{
}

PublicKey::PublicKey(const QByteArray &certificate)
    : d(std::make_unique<Private>())
{
    // The parse code is kept, so cryptoResult() can tell why a certificate was refused before any
    // check has run. On failure the private object goes away and validKey() is false.
    m_result = R7MbedSupport::parseCertificateInto(&d->certificate, certificate);
    if (m_result == 0)
        d->hasCertificate = true;
    else
        d.reset();
}

// The contexts are left behind: a copied hex key builds its own at its first check. The result
// code starts again at 0.
PublicKey::PublicKey(const PublicKey &other)
    : m_n(other.m_n)
    , m_e(other.m_e)
    , m_checker(other.m_checker)
{
}

PublicKey &PublicKey::operator=(const PublicKey &other)
{
    // Without this test, assigning a certificate key to itself would destroy its certificate.
    if (this == &other)
        return *this;
    // The contexts belong to the old modulus. If they stayed, rsaContext() would find one already
    // built and check signatures against the previous key.
    destroyContext();
    m_n = other.m_n;
    m_e = other.m_e;
    m_checker = other.m_checker;
    return *this;
}

PublicKey::PublicKey(PublicKey &&other) noexcept
    : m_n(std::move(other.m_n))
    , m_e(std::move(other.m_e))
    , d(std::move(other.d))
    , m_result(other.m_result)
    , m_checker(other.m_checker)
{
    // Cleared explicitly, so that the source reports no valid key after the move.
    other.m_n.clear();
    other.m_e.clear();
    other.m_result = 0;
}

PublicKey &PublicKey::operator=(PublicKey &&other) noexcept
{
    if (this == &other)
        return *this;
    m_n = std::move(other.m_n);
    m_e = std::move(other.m_e);
    d = std::move(other.d);
    m_result = other.m_result;
    m_checker = other.m_checker;
    other.m_n.clear();
    other.m_e.clear();
    other.m_result = 0;
    return *this;
}

PublicKey::~PublicKey() = default;

void PublicKey::destroyContext()
{
    d.reset();
}

// Big-endian bytes owned by the array; the pointer holds only until the modulus is changed or the
// key is destroyed.
const unsigned char *PublicKey::N() const
{
    return reinterpret_cast<const unsigned char *>(m_n.constData());
}

const unsigned char *PublicKey::E() const
{
    return reinterpret_cast<const unsigned char *>(m_e.constData());
}

int PublicKey::sizeN() const
{
    return m_n.size();
}

int PublicKey::sizeE() const
{
    return m_e.size();
}

// Tells that key material is present, not that the RSA numbers are sound.
bool PublicKey::validKey() const
{
    return !m_n.isEmpty() || (d && d->hasCertificate);
}

void PublicKey::setChecker(Checker checker)
{
    m_checker = checker;
}

PublicKey::Checker PublicKey::lastChecker() const
{
    return m_lastChecker;
}

int PublicKey::cryptoResult() const
{
    return m_result;
}

QString PublicKey::cryptoToString() const
{
    // The code is widened with its sign, so a negative one prints as 16 digits: -0x4380 gives
    // ffffffffffffbc80. Padding to 8 digits affects small values only, and 0 gives 00000000.
    return R7MbedSupport::errorText(m_result) + QLatin1String(" [0x")
        + QString::number(quint64(qint64(m_result)), 16).rightJustified(8, QLatin1Char('0')) + QLatin1Char(']');
}

int PublicKey::rsaContext()
{
    if (!d)
        d = std::make_unique<Private>();
    // A failed build is remembered like a good one: later checks get the same code without
    // importing again.
    if (d->rsaBuilt)
        return d->rsaCode;
    mbedtls_rsa_init(&d->rsa, MBEDTLS_RSA_PKCS_V15, 0);
    d->rsaBuilt = true;
    // An empty exponent is passed as null and stays unset in the context, which the completion
    // step below then rejects.
    d->rsaCode = mbedtls_rsa_import_raw(&d->rsa, N(), size_t(sizeN()), nullptr, 0, nullptr, 0, nullptr, 0,
                                        sizeE() > 0 ? E() : nullptr, size_t(sizeE()));
    if (d->rsaCode == 0)
        d->rsaCode = mbedtls_rsa_complete(&d->rsa);
    return d->rsaCode;
}

int PublicKey::verifySHA256Sign(const unsigned char *digest32, const unsigned char *signature)
{
    return verifySHASignInternal(digest32, signature, MBEDTLS_MD_SHA256, Sha256Length, Sha256SignatureLength);
}

int PublicKey::verifySHASign(const unsigned char *digest20, const unsigned char *signature)
{
    return verifySHASignInternal(digest20, signature, MBEDTLS_MD_SHA1, Sha1Length, Sha1SignatureLength);
}

int PublicKey::verifySHA256Sign(const QByteArray &digest, const QByteArray &signature)
{
    return verifySized(digest, signature, MBEDTLS_MD_SHA256, Sha256Length, Sha256SignatureLength);
}

int PublicKey::verifySHASign(const QByteArray &digest, const QByteArray &signature)
{
    return verifySized(digest, signature, MBEDTLS_MD_SHA1, Sha1Length, Sha1SignatureLength);
}

// Makes sure that the pointer form will not read past the end of either array, then hands over to
// it. Each refusal here sets a result code and returns 0.
int PublicKey::verifySized(const QByteArray &digest, const QByteArray &signature, int mdType, int digestLength,
                           int signatureLength)
{
    m_result = 0;
    m_lastChecker = Checker::MbedTls;
    if (!validKey() || digest.size() != digestLength) {
        m_result = MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
        return 0;
    }
    // The length the pointer form reads: a hex key's own length as mbed TLS
    // counts it, or the fixed length of the form for a certificate key.
    int needed = signatureLength;
    if (!m_n.isEmpty()) {
        const int code = rsaContext();
        if (code != 0) {
            m_result = code;
            return 0;
        }
        // Leading zero bytes of the modulus do not count: 257 bytes starting with 00 and then a
        // non-zero byte need a 256-byte signature. A 128-byte key needs 128 bytes even for
        // SHA-256.
        needed = int(mbedtls_rsa_get_len(&d->rsa));
    } else if (!mbedtls_pk_can_do(&d->certificate.pk, MBEDTLS_PK_RSA)) {
        m_result = MBEDTLS_ERR_PK_TYPE_MISMATCH;
        return 0;
    }
    if (signature.size() < needed) {
        m_result = MBEDTLS_ERR_RSA_VERIFY_FAILED;
        return 0;
    }
    return verifySHASignInternal(reinterpret_cast<const unsigned char *>(digest.constData()),
                                 reinterpret_cast<const unsigned char *>(signature.constData()), mdType,
                                 digestLength, signatureLength);
}

int PublicKey::verifySHASignInternal(const unsigned char *digest, const unsigned char *signature, int mdType,
                                     int digestLength, int signatureLength)
{
    m_result = 0;
    m_lastChecker = Checker::MbedTls;
    // The modulus decides the kind of key: the certificate is consulted only when there is none.
    if (m_n.isEmpty()) {
        if (!d || !d->hasCertificate) {
            // Neither a hex nor a certificate key: nothing to check with.
            m_result = MBEDTLS_ERR_RSA_BAD_INPUT_DATA;
            return 0;
        }
        return verifySHASignInternalDer(digest, signature, mdType, digestLength, signatureLength);
    }
    m_result = rsaContext();
    // If the context could not be built, its code is already the result and no library is asked.
    if (m_result == 0) {
        // The signature read has exactly the key's length.
        if (m_checker == Checker::Fast
            && d->fastConfirms(&d->rsa, mdType, digest, digestLength, signature, mbedtls_rsa_get_len(&d->rsa))) {
            // The result code is still 0 from the context build, which is the code of a valid
            // signature.
            m_lastChecker = Checker::Fast;
            return 1;
        }
        // A public-key operation needs no random generator, hence the two null arguments. The
        // signature length is not passed: mbed TLS reads as many bytes as the key is long.
        m_result = mbedtls_rsa_pkcs1_verify(&d->rsa, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, mbedtls_md_type_t(mdType),
                                            unsigned(digestLength), digest, signature);
    }
    return m_result == 0 ? 1 : 0;
}

int PublicKey::verifySHASignInternalDer(const unsigned char *digest, const unsigned char *signature, int mdType,
                                        int digestLength, int signatureLength)
{
    // Only RSA: an EC certificate would otherwise be checked as ECDSA under
    // an RSA signature's name.
    if (!mbedtls_pk_can_do(&d->certificate.pk, MBEDTLS_PK_RSA)) {
        m_result = MBEDTLS_ERR_PK_TYPE_MISMATCH;
        return 0;
    }
    // mbed TLS takes a signature longer than the key as a length error even
    // when its start verifies: libcrypto is asked only when the lengths agree.
    const mbedtls_rsa_context *rsa = mbedtls_pk_rsa(d->certificate.pk);
    if (m_checker == Checker::Fast && mbedtls_rsa_get_len(rsa) == size_t(signatureLength)
        && d->fastConfirms(rsa, mdType, digest, digestLength, signature, size_t(signatureLength))) {
        m_lastChecker = Checker::Fast;
        return 1;
    }
    m_result = mbedtls_pk_verify(&d->certificate.pk, mbedtls_md_type_t(mdType), digest, size_t(digestLength),
                                 signature, size_t(signatureLength));
    return m_result == 0 ? 1 : 0;
}
