#pragma once

#include "r7kengine_export.h"

#include <QString>

#include <array>

// Counts and sums of selected sale lines in four groups: ordinary, voided
// (storno), lines of cancelled documents, voided lines of cancelled
// documents; and the HTML table the sale page's summary panel shows.
class R7KENGINE_EXPORT SaleSummary
{
public:
    // value in grosze; cancelled: the line's document; storno: the line.
    void add(qint64 value, bool cancelled, bool storno)
    {
        const int group = (cancelled ? 2 : 0) + (storno ? 1 : 0);
        m_counts[group] += 1;
        m_sums[group] += double(value) / 100.0;
    }
    int count(int group) const { return m_counts.at(group); }
    double sum(int group) const { return m_sums.at(group); }
    QString html() const;

private:
    std::array<int, 4> m_counts{};
    std::array<double, 4> m_sums{};
};
