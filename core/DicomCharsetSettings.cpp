/*
 * Serves the DICOM text settings from one cached record built out of stored registry texts. The
 * first getter that needs a value fills the record under a mutex, and later getters read it
 * without locking. The setters go straight to the stored values, so a getter keeps giving the old
 * value after a set. Person-name groups are handled by index, and the functions named after a
 * group just fix that index.
 */
#include "core/DicomCharsetSettings.h"
#include "core/RegistrySettings.h"

#include "core/DicomCharacterRepertoire.h"
#include "platform/Format.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Indexed by group, in step with bAvailable and nPriority of the settings record; a changed order
// here would attach a stored value to the wrong group.
const char16_t* const kAvailableValues[3] = {kPNSingleByteAvailableValue, kPNIdeographicAvailableValue,
                                             kPNPhoneticAvailableValue};
const char16_t* const kPriorityValues[3] = {kPNSingleBytePriorityValue, kPNIdeographicPriorityValue,
                                            kPNPhoneticPriorityValue};

// ---- registry ---------------------------------------------------------------------------------------------------
// The one place where these settings meet the registry: REG_SZ values in the section "DICOM" of the common settings
// (HKCU "Software\<company>\Common\DICOM"). A missing value leaves its default.
bool LoadDicomCharsetSettingsValue(const QString& valueName, QString& text)
{
    return ReadCommonSetting(QString::fromUtf16(kDicomSettingsSection), valueName, text) != FALSE;
}

BOOL StoreDicomCharsetSettingsValue(const QString& valueName, const QString& text)
{
    return WriteCommonSetting(QString::fromUtf16(kDicomSettingsSection), valueName, text);
}
// ------------------------------------------------------------------------------------------------------------------

// The cache: filled once under the lock; the loaded flag is published with release order and tested with acquire
// order, so a reader that sees it set also sees the values.
std::mutex g_csDicomSettingsCache;
DicomCharsetSettings g_DicomSettingsCache;
std::atomic<bool> g_bDicomSettingsLoaded{false};
std::atomic<int> g_nDicomSettingsLoads{0};

// Double-checked load. Callers read through the returned reference after the lock is gone, which
// works because a loaded record is not written again except by the reset and test functions.
const DicomCharsetSettings& Cache()
{
    if (!g_bDicomSettingsLoaded.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_csDicomSettingsCache);
        // Tested again because another thread may have filled the record while this one waited for
        // the lock; the mutex already orders the access, so relaxed is enough.
        if (!g_bDicomSettingsLoaded.load(std::memory_order_relaxed)) {
            g_DicomSettingsCache = ReadDicomCharsetSettingsUncached();
            g_nDicomSettingsLoads.fetch_add(1, std::memory_order_relaxed);
            // Must come after the record is assigned: set earlier, it would let a reader skip the
            // lock and see a half-filled record.
            g_bDicomSettingsLoaded.store(true, std::memory_order_release);
        }
    }
    return g_DicomSettingsCache;
}

bool ValidGroup(int group)
{
    return group >= 0 && group < 3;
}

} // namespace

DicomCharsetSettings DicomCharsetSettingsFromValues(const std::function<bool(const QString&, QString&)>& read)
{
    // Starts from the member defaults. The text is used only after a read that returned true, so a
    // leftover from the previous value cannot slip in.
    DicomCharsetSettings s;
    QString text;
    if (read(QString::fromUtf16(kCharacterRepertoireValue), text))
        s.strRepertoireName = text.left(DicomCharsetSettings::kMaxRepertoireNameLength);
    // Flags in the order single-byte, phonetic, ideographic; priorities single-byte, ideographic, phonetic.
    for (int g : {0, 2, 1})
        if (read(QString::fromUtf16(kAvailableValues[g]), text))
            s.bAvailable[g] = vx::WtoiC(text) != 0 ? TRUE : FALSE;
    for (int g : {0, 1, 2})
        if (read(QString::fromUtf16(kPriorityValues[g]), text))
            s.nPriority[g] = vx::WtoiC(text);
    return s;
}

DicomCharsetSettings ReadDicomCharsetSettingsUncached()
{
    return DicomCharsetSettingsFromValues(LoadDicomCharsetSettingsValue);
}

QString GetDicomCharacterRepertoireName() { return Cache().strRepertoireName; }

const CDicomCharacterRepertoire* GetDicomCharacterRepertoire()
{
    return CDicomCharacterRepertoire::FindByName(Cache().strRepertoireName);
}

// The index is tested first, so an invalid group neither reaches the arrays nor triggers a load.
BOOL IsPNGroupAvailable(int group) { return ValidGroup(group) ? Cache().bAvailable[group] : FALSE; }
int GetPNGroupPriority(int group) { return ValidGroup(group) ? Cache().nPriority[group] : 0; }
BOOL IsPNSingleByteAvailable() { return IsPNGroupAvailable(0); }
BOOL IsPNIdeographicAvailable() { return IsPNGroupAvailable(1); }
BOOL IsPNPhoneticAvailable() { return IsPNGroupAvailable(2); }
int GetPNSingleBytePriority() { return GetPNGroupPriority(0); }
int GetPNIdeographicPriority() { return GetPNGroupPriority(1); }
int GetPNPhoneticPriority() { return GetPNGroupPriority(2); }

void MakePNGroupOrder(const int priorities[3], int order[3])
{
    // Group numbers are sorted by their priorities. The defaults {2, 1, 0} give the order {2, 1,
    // 0}; priorities {1, 1, 0} give {2, 0, 1}, since the stable sort keeps group 0 before group 1
    // on the tie.
    int groups[3] = {0, 1, 2};
    std::stable_sort(std::begin(groups), std::end(groups),
                     [&](int a, int b) { return priorities[a] < priorities[b]; });
    std::copy(std::begin(groups), std::end(groups), order);
}

void GetPNGroupOrder(int order[3])
{
    MakePNGroupOrder(Cache().nPriority, order);
}

BOOL SetDicomCharacterRepertoireName(const QString& name)
{
    return StoreDicomCharsetSettingsValue(QString::fromUtf16(kCharacterRepertoireValue), name);
}

namespace {
// The group is not checked here; the callers pass constants from 0 to 2.
BOOL StoreFlag(int group, BOOL flag)
{
    return StoreDicomCharsetSettingsValue(QString::fromUtf16(kAvailableValues[group]),
                                          flag == 1 ? QStringLiteral("1") : QStringLiteral("0"));
}
BOOL StorePriority(int group, int priority)
{
    return StoreDicomCharsetSettingsValue(QString::fromUtf16(kPriorityValues[group]), vx::Format(u"%d", priority));
}
} // namespace

BOOL SetPNSingleByteAvailable(BOOL flag) { return StoreFlag(0, flag); }
BOOL SetPNIdeographicAvailable(BOOL flag) { return StoreFlag(1, flag); }
BOOL SetPNPhoneticAvailable(BOOL flag) { return StoreFlag(2, flag); }
BOOL SetPNSingleBytePriority(int priority) { return StorePriority(0, priority); }
BOOL SetPNIdeographicPriority(int priority) { return StorePriority(1, priority); }
BOOL SetPNPhoneticPriority(int priority) { return StorePriority(2, priority); }

QString GetLatin1RepertoireName() { return QStringLiteral("ISO_IR 100"); }
QString GetUTF8RepertoireName() { return QStringLiteral("ISO_IR 192"); }

int GetDicomCharsetSettingsLoadCount()
{
    return g_nDicomSettingsLoads.load(std::memory_order_relaxed);
}

// The counter goes back to zero too, so the next load makes it 1.
void ResetDicomCharsetSettingsCache()
{
    std::lock_guard<std::mutex> lock(g_csDicomSettingsCache);
    g_DicomSettingsCache = DicomCharsetSettings();
    g_nDicomSettingsLoads.store(0, std::memory_order_relaxed);
    g_bDicomSettingsLoaded.store(false, std::memory_order_release);
}

// Setting the flag keeps the next getter from reading the stored values; the load counter stays as
// it was, because nothing was loaded.
void SetDicomCharsetSettingsForTest(const DicomCharsetSettings& settings)
{
    std::lock_guard<std::mutex> lock(g_csDicomSettingsCache);
    g_DicomSettingsCache = settings;
    g_bDicomSettingsLoaded.store(true, std::memory_order_release);
}
