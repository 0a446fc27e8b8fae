/*
 * Logs an entry when its position is first inserted; repeats stay silent.
 */
#include "R7DamagedEntries.h"

#include "R7Log.h"

void R7DamagedEntries::note(int position, int type)
{
    if (m_positions.insert(position).second)
        R7LOG(-10) << "Fiscal memory entry without its record left out: position " << position << ", type " << type;
}
