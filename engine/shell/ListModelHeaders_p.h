#pragma once

#include "R7Log.h"

#include <Qt>

namespace listmodels {

// The proxies answer the titles; a title asked of the table model means a
// view sits on it directly.
inline void noteHeaderRequest(int role)
{
    if (role == Qt::DisplayRole)
        R7LOG(10) << "Display role called! Shuld NOT be.";
}

} // namespace listmodels
