// Any text as the tax-report JSON of a journal document: the root object and
// the daily and fiscalisation readings. Nothing may crash or hang.
#include "R7KELFiscalDumpHandler.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    R7KELFiscalDumpHandler::getJPK(text);
    R7KELFiscalDumpHandler::getJPKDaily(text);
    R7KELFiscalDumpHandler::getJPKFiscal(text);
    return 0;
}
