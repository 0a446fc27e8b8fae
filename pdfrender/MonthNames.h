#pragma once

#include <QStringList>

// The Polish month names in the genitive ("1 marca 2024"), index 1 to 12;
// index 0 is empty so a month number indexes the list directly.
inline QStringList genitiveMonthNames()
{
    return {QString(),
            QStringLiteral("stycznia"),
            QStringLiteral("lutego"),
            QStringLiteral("marca"),
            QStringLiteral("kwietnia"),
            QStringLiteral("maja"),
            QStringLiteral("czerwca"),
            QStringLiteral("lipca"),
            QStringLiteral("sierpnia"),
            QStringLiteral("września"),
            QStringLiteral("października"),
            QStringLiteral("listopada"),
            QStringLiteral("grudnia")};
}
