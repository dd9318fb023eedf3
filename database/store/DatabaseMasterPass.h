// The image-root observer's master pass done by the database: the observer makes the heartbeat, the folder scan and
// the step-down check, then hands the pass to this object, which applies the study-state messages to the master's
// own lists, rebuilds the snapshot and runs the rescan (CImageRootDatabase).
//
//     ImageRootHooks hooks;                       // fallback, reload of the own study list, summary for the window
//     in.pMasterPass = std::make_shared<CDatabaseMasterPass>(imageRoot, computerName, hooks);
//
// The heartbeat and the quit check of the hooks are the observer's own and are filled in here. A master period's
// lists and rescan are ended by the observer's stop of the rescan at the end of every master period, so the next
// period starts again from the snapshot.
#pragma once

#include "database/store/ImageRootObserver.h"
#include "database/store/StateMessages.h"

#include <atomic>

class CDatabaseMasterPass : public ObserverMasterPass {
public:
    CDatabaseMasterPass(const QString& imageRoot, const QString& computerName, const ImageRootHooks& hooks);

    bool ProcessMessages(CWorkerthreadObserveImageroot& observer) override;
    void StartRescan(CWorkerthreadObserveImageroot& observer) override;
    // True while a master period is open (its lists loaded or a rescan running), so that the observer's stop at the
    // period's end always reaches StopRescan.
    bool IsRescanRunning() const override;
    bool StopRescan(DWORD timeoutMs) override;
    // The observer's reports go where the database's own summary goes (ImageRootHooks::notify).
    void Notify(const DatabaseNotice& notice) override;
    void Withdraw(const QString& text) override;
    // A study announced as deleted whose folder is gone is looked at again one pass interval of the observer
    // ("MasterForceScan") later.
    DWORD NextPassDueInMs() const override;

    CImageRootDatabase& Database() { return m_db; }

private:
    void Bind(CWorkerthreadObserveImageroot* observer);

    CImageRootDatabase m_db;
    ImageRootHooks m_hooks;
    // The observer of the running pass; the rescan worker wakes its wait through it.
    std::atomic<CWorkerthreadObserveImageroot*> m_pObserver{nullptr};
};
