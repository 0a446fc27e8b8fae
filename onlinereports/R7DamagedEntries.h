#pragma once

#include "R7fm.h"

#include <memory>
#include <unordered_set>

// The entries of one report run that lack the record their type needs (a
// damaged device file, an edited JSON model): each is logged once at -10 with
// its position and type and counted once, however many walks pass it, so the
// report can print how many it left out. Records are only ever reached through
// recordAs(), which notes a failed cast here.
//
// Internal to the library; one object per report run, one thread.
class R7DamagedEntries
{
public:
    // The entry's record as the class of its type, or null (noted) when the
    // entry has none or one of another class.
    template <typename Record>
    std::shared_ptr<Record> recordAs(const R7fm &fm, int position)
    {
        const R7fm::R7fmIdx *entry = fm.recordAtPos(position);
        if (!entry)
            return nullptr;
        auto record = std::dynamic_pointer_cast<Record>(entry->record);
        if (!record)
            note(position, entry->type);
        return record;
    }

    void note(int position, int type);
    int count() const { return int(m_positions.size()); }

private:
    std::unordered_set<int> m_positions;
};

// The same access for code that keeps no count (a null log is allowed).
template <typename Record>
std::shared_ptr<Record> recordAs(R7DamagedEntries *damaged, const R7fm &fm, int position)
{
    if (damaged)
        return damaged->recordAs<Record>(fm, position);
    const R7fm::R7fmIdx *entry = fm.recordAtPos(position);
    return entry ? std::dynamic_pointer_cast<Record>(entry->record) : nullptr;
}
