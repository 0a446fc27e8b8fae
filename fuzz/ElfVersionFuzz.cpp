// Any bytes as a program file: the section reader must stay inside them and
// within its size cap, and the version block parser must take whatever the
// section holds (and the raw bytes too).
#include "R7ElfSection.h"
#include "R7FileVersion.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const qint64 cap = 64 * 1024;
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray content;
    const r7elf::SectionStatus status = r7elf::readSection(buffer, QByteArrayLiteral(".r7version"), cap, &content);
    if (status == r7elf::SectionStatus::Found) {
        if (content.isEmpty() || content.size() > cap)
            std::abort();
        R7FileVersion::fromBlockText(content);
    } else if (!content.isEmpty()) {
        std::abort();
    }
    R7FileVersion::fromBlockText(bytes);
    return 0;
}
