#pragma once

#include <QElapsedTimer>

#include <algorithm>

namespace r7fsp {

// Time spent on one transaction: the larger of the waits counted by the
// protocol's rules and the real time since it began, so that a peer which
// keeps answering with useless replies cannot keep a transaction alive.
class TransactionClock
{
public:
    explicit TransactionClock(int budgetMs) : m_budget(budgetMs) { m_timer.start(); }

    void count(int ms) { m_counted += ms; }
    qint64 elapsed() const { return std::max<qint64>(m_counted, m_timer.elapsed()); }
    bool expired() const { return elapsed() >= m_budget; }
    int left() const { return int(std::max<qint64>(0, m_budget - elapsed())); }
    // A wait of at most ms that never outlasts the budget.
    int wait(int ms) const { return std::min(ms, left()); }

private:
    QElapsedTimer m_timer;
    qint64 m_counted = 0;
    qint64 m_budget;
};

} // namespace r7fsp
