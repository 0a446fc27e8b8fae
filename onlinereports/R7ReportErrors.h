#pragma once

#include <QString>

// Error texts the fiscal-memory reports share. Internal to the library.
namespace r7reporttext {

inline QString noFiscalisation()
{
    return QStringLiteral("Rekord fiskalizacji nie odnaleziony");
}

} // namespace r7reporttext
