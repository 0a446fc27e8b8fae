/*
 * Encrypts a text under a key computed once from the host name, and reverses it. Encryption pads
 * the UTF-8 bytes with zeros, draws a fresh IV and writes IV, length and ciphertext into one
 * buffer before encoding it. Decryption checks that layout before it touches the cipher, then cuts
 * the text at the first zero byte. Both directions report failure as an empty string.
 */
#include "QAes.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QtEndian>

#include <mbedtls/aes.h>

namespace {

constexpr int kBlock = 16;
constexpr int kHeader = kBlock + 4;

// Frees the key schedule whatever way the function leaves.
class AesContext
{
public:
    AesContext() { mbedtls_aes_init(&m_ctx); }
    ~AesContext() { mbedtls_aes_free(&m_ctx); }
    AesContext(const AesContext &) = delete;
    AesContext &operator=(const AesContext &) = delete;
    mbedtls_aes_context *get() { return &m_ctx; }

private:
    mbedtls_aes_context m_ctx;
};

} // namespace

QAes::QAes()
{
    const QByteArray digest
        = QCryptographicHash::hash(QSysInfo::machineHostName().toLatin1(), QCryptographicHash::Sha256);
    m_key.resize(kBlock);
    // Folds the 32 digest bytes into 16 by pairing them from both ends: byte 0 with 31, byte 15
    // with 16. Any change here, or of the host name, makes existing tokens unreadable.
    for (int i = 0; i < kBlock; ++i)
        m_key[i] = char(digest.at(i) ^ digest.at(31 - i));
}

QString QAes::encryptMessage(const QString &text) const
{
    QByteArray plain = text.toUtf8();
    // Zeros fill the last block: 5 bytes grow to 16, 17 to 32, and 16 stay as they are. An empty
    // text still takes one block, since decryption refuses a token without any.
    if (plain.isEmpty())
        plain = QByteArray(kBlock, '\0');
    else if (plain.size() % kBlock != 0)
        plain.append(QByteArray(kBlock - plain.size() % kBlock, '\0'));

    QByteArray iv(kBlock, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(iv.data()), kBlock / 4);

    // A text of up to 16 bytes gives 20 + 16 = 36 bytes, which is 48 base64 characters.
    QByteArray token(kHeader + plain.size(), Qt::Uninitialized);
    memcpy(token.data(), iv.constData(), kBlock);
    qToBigEndian<quint32>(quint32(plain.size()), token.data() + kBlock);

    AesContext aes;
    if (mbedtls_aes_setkey_enc(aes.get(), reinterpret_cast<const unsigned char *>(m_key.constData()), 128) != 0)
        return QString();
    // The chaining buffer is overwritten; the token keeps the IV as generated.
    QByteArray chain = iv;
    if (mbedtls_aes_crypt_cbc(aes.get(), MBEDTLS_AES_ENCRYPT, size_t(plain.size()),
            reinterpret_cast<unsigned char *>(chain.data()), reinterpret_cast<const unsigned char *>(plain.constData()),
            reinterpret_cast<unsigned char *>(token.data() + kHeader))
        != 0)
        return QString();
    return QString::fromLatin1(token.toBase64());
}

QString QAes::decryptMessage(const QString &token) const
{
    const QByteArray raw = QByteArray::fromBase64(token.toLatin1());
    if (raw.size() < kHeader + kBlock)
        return QString();
    const int cipherSize = raw.size() - kHeader;
    if (cipherSize % kBlock != 0 || qFromBigEndian<quint32>(raw.constData() + kBlock) != quint32(cipherSize))
        return QString();

    // A separate copy, because CBC overwrites the IV buffer as it goes.
    QByteArray chain = raw.left(kBlock);
    QByteArray plain(cipherSize, Qt::Uninitialized);
    AesContext aes;
    if (mbedtls_aes_setkey_dec(aes.get(), reinterpret_cast<const unsigned char *>(m_key.constData()), 128) != 0
        || mbedtls_aes_crypt_cbc(aes.get(), MBEDTLS_AES_DECRYPT, size_t(cipherSize),
               reinterpret_cast<unsigned char *>(chain.data()),
               reinterpret_cast<const unsigned char *>(raw.constData() + kHeader),
               reinterpret_cast<unsigned char *>(plain.data()))
            != 0)
        return QString();
    // A text that filled its last block has no zero to find, so the whole buffer is taken. A text
    // holding U+0000 itself would come back cut there.
    const int end = plain.indexOf('\0');
    return QString::fromUtf8(plain.constData(), end < 0 ? plain.size() : end);
}
