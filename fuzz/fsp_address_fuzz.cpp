// Parses arbitrary address texts as the session does, with a resolver that
// always answers 127.0.0.1, so no text reaches the network; and the serial
// settings texts of the service-library transport.
#include "FspAddress.h"
#include "ServiceLibrary.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 20000)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] & 2) {
        const r7fsp::SerialSettings s = r7fsp::parseSerialSettings(text);
        if (s.port.size() > text.size())
            abort();
        return 0;
    }
    const quint16 preset = data[0] & 1 ? 1000 : 0;
    const r7fsp::AddressParts parts = r7fsp::splitAddress(text, preset);
    if (parts.result != 0 && parts.result != 5 && parts.result != 6)
        abort();
    if (parts.result == 0) {
        if (parts.port == 0)
            abort();
        const r7fsp::Resolver resolver = [](const QString &, quint16) {
            r7fsp::Resolution r;
            r.addresses << QHostAddress(QStringLiteral("127.0.0.1"));
            return r;
        };
        const r7fsp::Resolution found = resolver(parts.host, parts.port);
        if (!r7fsp::isLoopbackV4(found.addresses.last()))
            abort();
    }
    return 0;
}
