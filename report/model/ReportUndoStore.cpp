/*
 * Keeps two lists of owned snapshots and moves entries between their heads. The head of the undo
 * list stands for the current state, which is why stepping back needs a second entry beneath it.
 */
#include "report/model/ReportUndoStore.h"

CReportUndoStore::CReportUndoStore(int levelLimit, UINT growBytes) : m_nGrowBytes(growBytes), m_nLevelLimit(levelLimit)
{
}

CReportUndoStore::~CReportUndoStore() { RemoveAll(); }

void CReportUndoStore::PushUndo(std::unique_ptr<CMemFile> snapshot)
{
    if (!snapshot)
        return;
    // Tested before the insertion: a limit of 3 lets the list reach 4 entries, and a negative
    // limit counts as 0 and keeps one.
    if (m_undo.size() > static_cast<std::size_t>(m_nLevelLimit < 0 ? 0 : m_nLevelLimit))
        m_undo.pop_back();
    m_undo.push_front(std::move(snapshot));
}

void CReportUndoStore::Checkpoint()
{
    if (m_nSuspend > 0)
        return;
    PushUndo(std::make_unique<CMemFile>(m_nGrowBytes));
    m_redo.clear();
}

CMemFile* CReportUndoStore::Undo()
{
    if (m_undo.size() < 2)
        return nullptr;
    m_redo.push_front(std::move(m_undo.front()));
    m_undo.pop_front();
    return m_undo.front().get();
}

CMemFile* CReportUndoStore::Redo()
{
    if (m_redo.empty())
        return nullptr;
    std::unique_ptr<CMemFile> snapshot = std::move(m_redo.front());
    m_redo.pop_front();
    CMemFile* head = snapshot.get();
    // PushUndo leaves the redo list alone, so the remaining redo steps survive.
    PushUndo(std::move(snapshot));
    return head;
}

void CReportUndoStore::RemoveAll()
{
    m_undo.clear();
    m_redo.clear();
}
