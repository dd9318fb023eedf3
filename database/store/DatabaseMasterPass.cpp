/*
 * Connects the observer's master pass to the image database. Each pass binds the observer's
 * callbacks, copies its collected file names and header values into the database, lets it process
 * them, and hands the outcome back through the observer's flags. Stopping ends the master period
 * and lets go of the observer.
 */
#include "database/store/DatabaseMasterPass.h"

CDatabaseMasterPass::CDatabaseMasterPass(const QString& imageRoot, const QString& computerName,
                                         const ImageRootHooks& hooks)
    : m_db(imageRoot, MakeObserverComputerName(computerName)), m_hooks(hooks)
{
}

void CDatabaseMasterPass::Bind(CWorkerthreadObserveImageroot* observer)
{
    m_pObserver = observer;
    // Starts from the hooks given at construction, so repeated binding does not wrap one `changed`
    // callback in another.
    ImageRootHooks hooks = m_hooks;
    hooks.stillMaster = [observer] { return observer->StillMaster(); };
    hooks.toldToQuit = [observer] { return observer->ToldToQuit(); };
    hooks.fasterMachineOnline = nullptr;   // the observer has checked it
    const std::function<void()> changed = m_hooks.changed;
    hooks.changed = [this, changed] {
        // Read at call time: once StopRescan has cleared the pointer, only the caller's own hook
        // runs.
        if (CWorkerthreadObserveImageroot* o = m_pObserver.load())
            o->m_bDBChanged = 1;
        if (changed)
            changed();
    };
    m_db.SetHooks(hooks);
}

bool CDatabaseMasterPass::ProcessMessages(CWorkerthreadObserveImageroot& observer)
{
    Bind(&observer);
    m_db.m_aStateFiles = QStringList(observer.m_aStateFiles.begin(), observer.m_aStateFiles.end());
    SortStateFileNames(m_db.m_aStateFiles);
    m_db.m_setSweeperComputers = observer.m_setSweeperComputers;
    m_db.SetSlaveCount(observer.m_pHeader->nSlaves);
    m_db.SetMasterName(observer.m_pHeader->szMaster);
    m_db.SetGoneLookAgainMs(observer.m_nMasterForceScan);
    // Cleared before processing, so that a change reported meanwhile survives and ends the
    // observer's next wait early.
    observer.m_bDBChanged = 0;
    const bool end = m_db.ProcessCollectedStateMsg();
    if (m_db.m_bPending)
        observer.m_bPending = 1;
    // True makes the observer give up mastership.
    return end;
}

void CDatabaseMasterPass::StartRescan(CWorkerthreadObserveImageroot& observer)
{
    Bind(&observer);
    m_db.StartRescan();
    m_db.ResumeRescan();
}

bool CDatabaseMasterPass::IsRescanRunning() const
{
    return m_db.IsRescanRunning() || m_db.IsMasterPeriodActive();
}

bool CDatabaseMasterPass::StopRescan(DWORD)
{
    const bool ended = m_db.EndMasterPeriod();
    // Cleared only after the period has ended, so changes reported during the ending still reach
    // the observer.
    m_pObserver = nullptr;
    return ended;
}

void CDatabaseMasterPass::Notify(const DatabaseNotice& notice)
{
    if (m_hooks.notify)
        m_hooks.notify(notice);
}

void CDatabaseMasterPass::Withdraw(const QString& text)
{
    if (m_hooks.withdraw)
        m_hooks.withdraw(text);
}

DWORD CDatabaseMasterPass::NextPassDueInMs() const
{
    return m_db.NextLookDueInMs();
}
