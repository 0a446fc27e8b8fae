#pragma once

#include "r7kengine_export.h"

#include <QString>
#include <Qt>

class R7KELDiskCacheItem;

// The device list's pure rules: its order, its address text, its filter and
// the file name an export proposes. The main window's list and the tests
// share them.

// Whether a comes before b when the list is sorted by the column in the
// order: column 0 by unique number; 3 (name), 4 (address) and 5 (last
// readout) put an empty key or an invalid time last in both orders and fall
// back to the unique numbers when both keys are missing. Any other column
// sorts as column 0.
R7KENGINE_EXPORT bool deviceLessThan(const R7KELDiskCacheItem &a, const R7KELDiskCacheItem &b, int column,
                                     Qt::SortOrder order);

// "ip:port\n" and the protocol word ("UDP", "Kasowy", "Drukarkowy"); empty
// without an IP address.
R7KENGINE_EXPORT QString deviceAddressText(const R7KELDiskCacheItem &item);

// Whether the trimmed filter text occurs, ignoring case, in the name, the
// unique number or the address text; an empty filter shows everything.
R7KENGINE_EXPORT bool deviceMatchesFilter(const R7KELDiskCacheItem &item, const QString &addressText,
                                          const QString &filter);

// The file an export proposes for a unique number: every character outside
// [A-Za-z0-9_.-] becomes "_", leading dots go, ".zip" follows. The number
// comes from device data, so the name can never leave its folder.
R7KENGINE_EXPORT QString proposedExportFileName(const QString &uniq);

// The chosen export file with ".zip" appended unless it already ends so (in
// any letter case): Qt's own file dialog adds no suffix from the filter.
R7KENGINE_EXPORT QString exportFileWithSuffix(const QString &chosen);
