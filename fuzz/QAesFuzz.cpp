// Random tokens into the host-bound text cipher: an empty text or some text,
// never a crash or a read past the token.
#include "QAes.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QAes aes;
    const QByteArray raw(reinterpret_cast<const char *>(data), int(size));
    volatile int sink = 0;
    // Both as a base64 text and as raw bytes that get a valid base64 wrapping.
    sink += aes.decryptMessage(QString::fromLatin1(raw)).size();
    sink += aes.decryptMessage(QString::fromLatin1(raw.toBase64())).size();
    (void)sink;
    return 0;
}
