#pragma once
// The acquisition workers run as the main window and the readout dialog run
// them: on a thread of their own, the caller's event loop waiting for the
// result.
#include "R7KELDiskCacheItem.h"
#include "R7KELReadoutResult.h"

#include <QString>

class R7KELDiskCache;
class R7KELReadout;

namespace bench {

// Phase 1 or 2 of a readout object set up by the caller (which deletes it).
R7KELReadoutResult runReadoutPhase(R7KELReadout *readout, bool phase2);

struct FirstReadout
{
    R7KELReadoutResult phase1;
    R7KELReadoutResult phase2;
    bool ok() const { return phase1.status == 0 && phase2.status == 0; }
};

// The first readout of a device as the readout dialog runs it: phase 1, then
// phase 2 with the device type and volume phase 1 found, into the data
// folder's cache. `item` becomes the device's item as phase 2 left it.
FirstReadout runFirstReadout(R7KELDiskCacheItem &item, R7KELDiskCache &cache, const QString &data);

// One sideloader in `mode` on `path` for `item`; its result text (empty: success).
QString runSideloader(R7KELDiskCache &cache, const QString &data, int mode, const QString &path,
                      const R7KELDiskCacheItem &item = {});

} // namespace bench
