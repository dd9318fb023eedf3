// The report designer's undo store: the snapshots that containers take before they change, newest first, at most the
// level limit + 1 of them (the oldest goes). Nothing replays them yet; the store is filled and emptied.
#pragma once

#include "report/model/MemFile.h"

#include <list>
#include <memory>

class CReportUndoStore {
public:
    explicit CReportUndoStore(int levelLimit, UINT growBytes = 1024);
    ~CReportUndoStore();
    CReportUndoStore(const CReportUndoStore&) = delete;
    CReportUndoStore& operator=(const CReportUndoStore&) = delete;

    // Takes the snapshot and puts it at the head of the undo list; when the list already holds more than the level
    // limit, its oldest snapshot is deleted first.
    void PushUndo(std::unique_ptr<CMemFile> snapshot);
    // While nothing suspends checkpoints: pushes a new empty snapshot and deletes every snapshot of the redo list.
    void Checkpoint();
    // With at least two snapshots: moves the newest to the redo list and returns the new newest (the state to
    // restore); else null. The store keeps ownership.
    CMemFile* Undo();
    // Moves the newest redo snapshot back onto the undo list and returns it; null when there is none.
    CMemFile* Redo();
    // Deletes every snapshot of both lists.
    void RemoveAll();

    void Suspend() { ++m_nSuspend; }
    void Resume() { --m_nSuspend; }
    int GetLevelLimit() const { return m_nLevelLimit; }
    std::size_t UndoCount() const { return m_undo.size(); }
    std::size_t RedoCount() const { return m_redo.size(); }
    // The newest snapshot of the undo list (null when empty).
    const CMemFile* UndoHead() const { return m_undo.empty() ? nullptr : m_undo.front().get(); }

private:
    std::list<std::unique_ptr<CMemFile>> m_undo;  // newest first
    std::list<std::unique_ptr<CMemFile>> m_redo;
    UINT m_nGrowBytes;
    int m_nLevelLimit;
    int m_nSuspend = 0;
};
