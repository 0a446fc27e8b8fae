// PublicKey gives the same verdict, code and text whether libcrypto confirms
// the valid signatures first or mbed TLS checks everything alone: valid
// signatures, every region of the padded message damaged, non-canonical
// DigestInfo encodings, wrong keys, digests and lengths, and numbers at or
// above the modulus, over keys of 512, 1022, 1024 (e = 65537 and e = 3) and
// 2048 bits. The signatures are raw RSA over messages built here byte by
// byte, so neither library's encoder is trusted to make them.
#include "PublicKey.h"
#include "crypto.h"

#include <QtTest>

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <map>
#include <memory>
#include <optional>
#include <random>

using testkit::TestKey;

namespace {

enum class Md { Sha1, Sha256 };

// A deterministic source for key generation and blinding: the test needs no entropy.
int testRandom(void *state, unsigned char *output, size_t length)
{
    auto *generator = static_cast<std::mt19937 *>(state);
    for (size_t i = 0; i < length; ++i)
        output[i] = static_cast<unsigned char>((*generator)());
    return 0;
}

// A private RSA key the test signs raw messages with.
struct SigningKey
{
    SigningKey() { mbedtls_pk_init(&pk); }
    ~SigningKey() { mbedtls_pk_free(&pk); }
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    mbedtls_rsa_context *rsa() { return mbedtls_pk_rsa(pk); }
    int length() { return int(mbedtls_rsa_get_len(rsa())); }
    QByteArray part(bool modulus)
    {
        mbedtls_mpi value;
        mbedtls_mpi_init(&value);
        mbedtls_rsa_export(rsa(), modulus ? &value : nullptr, nullptr, nullptr, nullptr, modulus ? nullptr : &value);
        QByteArray out(int(mbedtls_mpi_size(&value)), '\0');
        mbedtls_mpi_write_binary(&value, reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()));
        mbedtls_mpi_free(&value);
        return out;
    }
    // s = m^d mod n; empty when m is not below the modulus.
    QByteArray raw(const QByteArray &message)
    {
        if (message.size() != length())
            return {};
        QByteArray out(length(), '\0');
        if (mbedtls_rsa_private(rsa(), testRandom, &generator, reinterpret_cast<const unsigned char *>(message.constData()),
                                reinterpret_cast<unsigned char *>(out.data()))
            != 0)
            return {};
        return out;
    }

    mbedtls_pk_context pk;
    std::mt19937 generator { 58u };
    std::optional<TestKey> testKey; // set for testkit's keys, which can be put into certificates
};

enum class KeyId { Rsa512, Rsa1022, Rsa1024, Rsa1024E3, Rsa2048, Other512, Other2048 };

SigningKey &signingKey(KeyId id)
{
    static std::map<KeyId, std::unique_ptr<SigningKey>> keys;
    std::unique_ptr<SigningKey> &slot = keys[id];
    if (slot)
        return *slot;
    slot = std::make_unique<SigningKey>();
    const auto fromTestkit = [&](TestKey key) {
        const QByteArray pem = testkit::privateKeyPem(key) + '\0';
        if (mbedtls_pk_parse_key(&slot->pk, reinterpret_cast<const unsigned char *>(pem.constData()),
                                 size_t(pem.size()), nullptr, 0)
            != 0)
            qFatal("TEST ONLY key does not parse");
        slot->testKey = key;
    };
    const auto generated = [&](unsigned bits, int exponent) {
        if (mbedtls_pk_setup(&slot->pk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA)) != 0
            || mbedtls_rsa_gen_key(slot->rsa(), testRandom, &slot->generator, bits, exponent) != 0)
            qFatal("cannot make a %u-bit key", bits);
    };
    switch (id) {
    case KeyId::Rsa512: fromTestkit(TestKey::Maker0); break;
    case KeyId::Other512: fromTestkit(TestKey::Maker1); break;
    case KeyId::Rsa2048: fromTestkit(TestKey::DeviceA); break;
    case KeyId::Other2048: fromTestkit(TestKey::DeviceB); break;
    case KeyId::Rsa1022: generated(1022, 65537); break;
    case KeyId::Rsa1024: generated(1024, 65537); break;
    case KeyId::Rsa1024E3: generated(1024, 3); break;
    }
    return *slot;
}

QByteArray digestOf(Md md)
{
    return QCryptographicHash::hash("Paragon fiskalny nr 1234", md == Md::Sha1 ? QCryptographicHash::Sha1
                                                                                : QCryptographicHash::Sha256);
}

// DER DigestInfo prefixes, written out by hand.
QByteArray digestInfoPrefix(Md md)
{
    return QByteArray::fromHex(md == Md::Sha1 ? "3021300906052b0e03021a05000414"
                                              : "3031300d060960864801650304020105000420");
}

// What is signed: T and the shape of the padded message around it.
struct Message
{
    QByteArray t;
    char blockType = 1;
    int padLengthChange = 0; // the separator moves right by this much (its place filled with zero bytes)
    int badPadIndex = -1;    // a padding byte made 0xFE
    bool noSeparator = false;
};

QByteArray encode(const Message &m, int length)
{
    const int padLength = length - 3 - m.t.size();
    if (padLength < 1)
        return {};
    QByteArray em;
    em.append('\0').append(m.blockType).append(QByteArray(padLength, '\xff')).append('\0').append(m.t);
    if (m.badPadIndex >= 0)
        em[2 + m.badPadIndex] = '\xfe';
    if (m.noSeparator)
        em[2 + padLength] = '\xff';
    for (int i = 0; i < m.padLengthChange; ++i)
        em[2 + padLength - 1 - i] = '\0';
    return em;
}

enum class Variant {
    Valid,
    FlipLeading,     // the message's first byte: at or above most moduli
    FlipBlockType,
    FlipFirstPad,
    FlipLastPad,
    FlipSeparator,
    FlipDigestInfoHeader,
    FlipOid,
    FlipDigest,
    PadByteFE,
    BlockType2,
    NoSeparator,
    ShortPadding,    // separator early: zero bytes before T
    NoNullParameters,
    LongFormLength,
    TrailingByte,
    TrailingByteCounted, // outer length covers the extra byte
    WrongOid,
    OtherDigestType, // a SHA-256 DigestInfo checked as SHA-1 or the other way
    SignatureFirstByteFlipped,
    SignatureLastByteFlipped,
    SignatureZero,
    SignatureAllFF,
    SignatureIsModulus,
    SignatureShort,
    SignatureLong,
    WrongKey,
    OtherDigest,
};

const char *variantName(Variant v)
{
    static const char *const names[] = { "valid", "leading byte", "block type byte", "first padding byte",
                                         "last padding byte", "separator", "DigestInfo header", "OID byte",
                                         "digest byte", "padding byte FE", "block type 2", "no separator",
                                         "short padding", "no NULL parameters", "long-form length",
                                         "trailing byte", "trailing byte counted", "wrong OID", "other digest type",
                                         "signature first byte", "signature last byte", "signature zero",
                                         "signature all FF", "signature equals modulus", "signature one byte short",
                                         "signature one byte long", "wrong key", "other digest" };
    return names[int(v)];
}

// Flips a byte of the padded message before it is signed.
QByteArray flipped(QByteArray em, int index)
{
    em[index] = char(em.at(index) ^ 0x01);
    return em;
}

struct Case
{
    QByteArray digest;    // what the check is given
    QByteArray signature; // what the check is given
    bool expectValid = false;
};

Case makeCase(SigningKey &key, Md md, Variant variant)
{
    const int k = key.length();
    Case c;
    c.digest = digestOf(md);
    Message m;
    m.t = digestInfoPrefix(md) + c.digest;
    const int tStart = k - m.t.size();
    QByteArray em = encode(m, k);
    switch (variant) {
    case Variant::Valid: c.expectValid = true; break;
    case Variant::FlipLeading: em = flipped(em, 0); break;
    case Variant::FlipBlockType: em = flipped(em, 1); break;
    case Variant::FlipFirstPad: em = flipped(em, 2); break;
    case Variant::FlipLastPad: em = flipped(em, tStart - 2); break;
    case Variant::FlipSeparator: em = flipped(em, tStart - 1); break;
    case Variant::FlipDigestInfoHeader: em = flipped(em, tStart); break;
    case Variant::FlipOid: em = flipped(em, tStart + 8); break;
    case Variant::FlipDigest: em = flipped(em, k - 1); break;
    case Variant::PadByteFE: m.badPadIndex = 3; em = encode(m, k); break;
    case Variant::BlockType2: m.blockType = 2; em = encode(m, k); break;
    case Variant::NoSeparator: m.noSeparator = true; em = encode(m, k); break;
    case Variant::ShortPadding: m.padLengthChange = 1; em = encode(m, k); break;
    case Variant::NoNullParameters:
        m.t = QByteArray::fromHex(md == Md::Sha1 ? "301f300706052b0e03021a0414" : "302f300b06096086480165030402010420")
            + c.digest;
        em = encode(m, k);
        break;
    case Variant::LongFormLength:
        m.t = digestInfoPrefix(md);
        m.t.insert(1, '\x81');
        m.t += c.digest;
        em = encode(m, k);
        break;
    case Variant::TrailingByte: m.t += '\0'; em = encode(m, k); break;
    case Variant::TrailingByteCounted:
        m.t += '\0';
        m.t[1] = char(m.t.at(1) + 1);
        em = encode(m, k);
        break;
    case Variant::WrongOid:
        m.t[md == Md::Sha1 ? 10 : 14] = char(m.t.at(md == Md::Sha1 ? 10 : 14) + 1);
        em = encode(m, k);
        break;
    case Variant::OtherDigestType: {
        const Md other = md == Md::Sha1 ? Md::Sha256 : Md::Sha1;
        m.t = digestInfoPrefix(other) + digestOf(other);
        em = encode(m, k);
        break;
    }
    case Variant::OtherDigest: c.digest[0] = char(c.digest.at(0) ^ 0x80); break;
    default: break;
    }
    c.signature = key.raw(em);
    if (c.signature.isEmpty())
        c.signature = QByteArray(k, '\xff'); // a message at or above the modulus: no signature makes it
    switch (variant) {
    case Variant::SignatureFirstByteFlipped: c.signature[0] = char(c.signature.at(0) ^ 0x01); break;
    case Variant::SignatureLastByteFlipped: c.signature[k - 1] = char(c.signature.at(k - 1) ^ 0x01); break;
    case Variant::SignatureZero: c.signature = QByteArray(k, '\0'); break;
    case Variant::SignatureAllFF: c.signature = QByteArray(k, '\xff'); break;
    case Variant::SignatureIsModulus: c.signature = key.part(true); break;
    case Variant::SignatureShort: c.signature.chop(1); break;
    case Variant::SignatureLong: c.signature.append('\x5a'); break;
    default: break;
    }
    return c;
}

struct Outcome
{
    int verdict;
    int code;
    QString text;
    PublicKey::Checker checker;
};

enum class Form { Hex, Certificate };

PublicKey publicKey(SigningKey &key, Form form)
{
    if (form == Form::Certificate)
        return PublicKey(testkit::makeCertificate(*key.testKey));
    return PublicKey(QString::fromLatin1(key.part(true).toHex()), QString::fromLatin1(key.part(false).toHex()));
}

// The sized form and the pointer form (over a buffer long enough for any form).
std::pair<Outcome, Outcome> check(SigningKey &key, Form form, Md md, const Case &c, PublicKey::Checker checker)
{
    PublicKey k = publicKey(key, form);
    k.setChecker(checker);
    const int sized = md == Md::Sha1 ? k.verifySHASign(c.digest, c.signature) : k.verifySHA256Sign(c.digest, c.signature);
    const Outcome first { sized, k.cryptoResult(), k.cryptoToString(), k.lastChecker() };
    const QByteArray padded = c.signature + QByteArray(512, '\x5a');
    const auto *digest = reinterpret_cast<const unsigned char *>(c.digest.constData());
    const auto *signature = reinterpret_cast<const unsigned char *>(padded.constData());
    const int pointer = md == Md::Sha1 ? k.verifySHASign(digest, signature) : k.verifySHA256Sign(digest, signature);
    return { first, { pointer, k.cryptoResult(), k.cryptoToString(), k.lastChecker() } };
}

} // namespace

Q_DECLARE_METATYPE(KeyId)
Q_DECLARE_METATYPE(Md)
Q_DECLARE_METATYPE(Variant)
Q_DECLARE_METATYPE(Form)

class PublicKeyAgreementTest : public QObject
{
    Q_OBJECT
private slots:
    void fastPathAgrees_data()
    {
        QTest::addColumn<KeyId>("keyId");
        QTest::addColumn<Form>("form");
        QTest::addColumn<Md>("md");
        QTest::addColumn<Variant>("variant");
        const struct
        {
            KeyId id;
            Form form;
            const char *name;
        } keys[] = {
            { KeyId::Rsa512, Form::Hex, "512 hex" },
            { KeyId::Rsa512, Form::Certificate, "512 certificate" },
            { KeyId::Rsa1022, Form::Hex, "1022 hex" },
            { KeyId::Rsa1024, Form::Hex, "1024 hex" },
            { KeyId::Rsa1024E3, Form::Hex, "1024 e=3 hex" },
            { KeyId::Rsa2048, Form::Hex, "2048 hex" },
            { KeyId::Rsa2048, Form::Certificate, "2048 certificate" },
        };
        for (const auto &key : keys) {
            for (const Md md : { Md::Sha1, Md::Sha256 }) {
                for (int v = 0; v <= int(Variant::OtherDigest); ++v) {
                    QTest::addRow("%s, %s, %s", key.name, md == Md::Sha1 ? "SHA-1" : "SHA-256",
                                  variantName(Variant(v)))
                        << key.id << key.form << md << Variant(v);
                }
            }
        }
    }

    void fastPathAgrees()
    {
        QFETCH(KeyId, keyId);
        QFETCH(Form, form);
        QFETCH(Md, md);
        QFETCH(Variant, variant);
        SigningKey &signer = signingKey(keyId);
        const Case c = makeCase(signer, md, variant);
        // The wrong key: same size, another key; the signature is the valid one of the signer.
        SigningKey &checker = variant != Variant::WrongKey ? signer
            : signer.length() == 64                        ? signingKey(KeyId::Other512)
            : signer.length() == 256                       ? signingKey(KeyId::Other2048)
            : keyId == KeyId::Rsa1024                      ? signingKey(KeyId::Rsa1024E3)
                                                           : signingKey(KeyId::Rsa1024);
        if (form == Form::Certificate && !checker.testKey)
            QSKIP("no certificate for a generated key");
        const auto fast = check(checker, form, md, c, PublicKey::Checker::Fast);
        const auto mbed = check(checker, form, md, c, PublicKey::Checker::MbedTls);
        for (const auto &pair : { std::make_pair(fast.first, mbed.first), std::make_pair(fast.second, mbed.second) }) {
            QCOMPARE(pair.first.verdict, pair.second.verdict);
            QCOMPARE(pair.first.code, pair.second.code);
            QCOMPARE(pair.first.text, pair.second.text);
            QCOMPARE(pair.second.checker, PublicKey::Checker::MbedTls);
            // Only a valid signature takes the fast road, and every one does.
            QCOMPARE(pair.first.checker,
                     pair.first.verdict ? PublicKey::Checker::Fast : PublicKey::Checker::MbedTls);
        }
        // A certificate's SHA-1 form reads 64 bytes and its SHA-256 form 256:
        // a signature of another length is never valid there. Both forms read
        // a signature only as far as they need, so one byte more is still valid.
        const bool fits = form == Form::Hex || signer.length() == (md == Md::Sha1 ? 64 : 256);
        const bool valid = (c.expectValid || variant == Variant::SignatureLong) && fits;
        QCOMPARE(fast.first.verdict != 0, valid);
        QCOMPARE(fast.second.verdict != 0, valid);
    }
};

QTEST_GUILESS_MAIN(PublicKeyAgreementTest)
#include "tst_publickeyagreement.moc"
