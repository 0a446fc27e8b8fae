#include "R7fmText.h"

#include <QTextCodec>

#include <cstring>

namespace r7fm {

namespace {

QTextCodec *codec1250()
{
    // Devices write their texts in the Polish Windows code page; the host's own
    // 8-bit codec (UTF-8 on Linux) would turn every Polish letter into U+FFFD.
    static QTextCodec *const codec = [] {
        QTextCodec *c = QTextCodec::codecForName("Windows-1250");
        if (!c)
            qFatal("r7fm: the Windows-1250 text codec is missing from this Qt build");
        return c;
    }();
    return codec;
}

} // namespace

QString textFrom1250(const char *data, int size)
{
    if (!data || size <= 0)
        return QString();
    const void *nul = std::memchr(data, 0, static_cast<size_t>(size));
    const int length = nul ? int(static_cast<const char *>(nul) - data) : size;
    return codec1250()->toUnicode(data, length);
}

QString textFrom1250(const QByteArray &bytes)
{
    return textFrom1250(bytes.constData(), bytes.size());
}

QString decode1250(const QByteArray &bytes)
{
    return codec1250()->toUnicode(bytes);
}

} // namespace r7fm
