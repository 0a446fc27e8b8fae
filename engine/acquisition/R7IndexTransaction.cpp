#include "R7IndexTransaction.h"

R7IndexTransaction::R7IndexTransaction(const QString &folder)
{
    m_index.SetPath(folder);
}

R7IndexTransaction::~R7IndexTransaction()
{
    if (m_open)
        m_index.rollbackTransaction();
}

void R7IndexTransaction::start()
{
    m_index.startTransaction();
    m_open = true;
}

bool R7IndexTransaction::commit()
{
    m_open = false;
    if (m_index.commitTransaction())
        return true;
    // A refused commit leaves SQLite's transaction open.
    m_index.rollbackTransaction();
    return false;
}
