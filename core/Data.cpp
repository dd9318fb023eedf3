/*
 * Implements the shared base of the study data objects: ownership of frames and records,
 * identifier generation, study-state messages and typed access to the DICOM element list.
 * PrepareIdentifiers copies the patient and system records first, then derives the UIDs and the
 * text repertoire from them. CreateElementList has to run before the AddTag methods, which
 * otherwise log the text and return FALSE; the Read methods leave their outputs alone when an
 * element is absent. The toolkit start and the UID counts are shared by the whole process and
 * guarded by their own mutexes.
 */
#include "core/Data.h"

#include "core/DataPatient.h"
#include "core/DataSystem.h"
#include "core/DataTags.h"
#include "core/DateNumberText.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/DicomUidRoot.h"
#include "core/ExceptionEx.h"
#include "core/KORLog.h"
#include "core/SampleValues.h"
#include "core/StudyStateItem.h"
#include "platform/Format.h"
#include "platform/Places.h"
#include "platform/dicom/DicomDictionary.h"
#include "platform/dicom/DicomElementList.h"
#include "platform/dicom/DicomToolkitLog.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

using vx::dicom::DicomTag;

namespace {

// Set only after the toolkit is fully started, so that later calls can skip the lock.
std::atomic<bool> g_bToolkitStarted{false};
std::mutex g_toolkitLock;

// The maker's private elements, in the order they are entered.
const vx::dicom::PrivateDictionaryEntry kPrivateEntries[] = {
    {{0x0009, 0x0100}, "LO", 1, 1, "KorHeaderChecksum"},
    {{0x0009, 0x0101}, "IS", 1, 1, "KorDataType"},
    {{0x0009, 0x1000}, "LO", 1, 1, "KorIdentLabel"},
    {{0x0009, 0x1004}, "SH", 1, 1, "KorEdition"},
    {{0x0019, 0x0010}, "LO", 1, 1, "KorAcquisitionCreator"},
    {{0x0019, 0x1000}, "LO", 1, 1, "KorAcquisitionLabel"},
    {{0x0019, 0x1010}, "DS", 1, 1, "KorAcq1010"},
    {{0x0019, 0x1011}, "DS", 1, 1, "KorAcq1011"},
    {{0x0019, 0x1012}, "IS", 1, 1, "KorAcq1012"},
    {{0x0019, 0x1020}, "IS", 2, 2, "KorAcq1020"},
    {{0x0019, 0x1021}, "DS", 2, 2, "KorAcq1021"},
    {{0x0019, 0x1022}, "DS", 1, 1, "KorAcq1022"},
    {{0x0019, 0x1030}, "DS", 2, 2, "KorAcq1030"},
    {{0x0019, 0x1031}, "IS", 4, 4, "KorAcqRegion"},
    {{0x0019, 0x1033}, "IS", 3, 3, "KorAcq1033"},
    {{0x0019, 0x1040}, "IS", 1, 1, "KorAcq1040"},
    {{0x0019, 0x1041}, "IS", 1, 1, "KorAcq1041"},
    {{0x0019, 0x1042}, "IS", 1, 1, "KorAcq1042"},
    {{0x0019, 0x1043}, "IS", 1, 1, "KorReconClamped"},
    {{0x0019, 0x1050}, "DS", 1, 1, "KorRecon1050"},
    {{0x0019, 0x1051}, "DS", 1, 1, "KorRecon1051"},
    {{0x0019, 0x0020}, "LO", 1, 1, "KorAcquisitionCreator2"},
    {{0x0019, 0x2002}, "ST", 1, 1, "KorDAPValues"},
    {{0x0021, 0x0010}, "LO", 1, 1, "KorPanCreator"},
    {{0x0021, 0x1000}, "LO", 1, 1, "KorPanLabel"},
    {{0x0021, 0x1010}, "DS", 1, 1, "KorPan1010"},
    {{0x0021, 0x1011}, "IS", 1, 1, "KorPan1011"},
    {{0x0021, 0x1012}, "DS", 25, 25, "KorPan1012"},
    {{0x0021, 0x1013}, "DS", 1, 1, "KorPan1013"},
    {{0x0021, 0x1014}, "DS", 1, 1, "KorPan1014"},
    {{0x0021, 0x1015}, "DS", 1, 1, "KorPan1015"},
    {{0x0021, 0x1016}, "IS", 1, 1, "KorPan1016"},
    {{0x0021, 0x1017}, "IS", 1, 1, "KorPan1017"},
    {{0x0021, 0x1018}, "IS", 1, 1, "KorPan1018"},
    {{0x0021, 0x1019}, "DS", 1, 1, "KorPan1019"},
    {{0x0021, 0x1020}, "DS", 1, 1, "KorPan1020"},
    {{0x0021, 0x1021}, "IS", 1, 1, "KorPanFrameWidth"},
    {{0x0021, 0x1022}, "IS", 1, 1, "KorPanFrameHeight"},
    {{0x0021, 0x1023}, "IS", 1, 1, "KorPanExposureTime"},
    {{0x0021, 0x1024}, "IS", 1, 1, "KorPanKVP"},
    {{0x0021, 0x1025}, "IS", 1, 1, "KorPanTubeCurrent"},
    {{0x0021, 0x1026}, "IS", 1, 1, "KorPanFrameCount"},
    {{0x0021, 0x1027}, "IS", 1, 1, "KorPan1027"},
    {{0x0021, 0x1028}, "DS", 25, 25, "KorPan1028"},
    {{0x0021, 0x1029}, "IS", 1, 1, "KorPan1029"},
    {{0x0021, 0x1030}, "IS", 1, 1, "KorPan1030"},
    {{0x0021, 0x1031}, "IS", 1, 1, "KorPan1031"},
    {{0x0021, 0x1032}, "DS", 1, 1, "KorPrivate1032"},
    {{0x0021, 0x1033}, "IS", 1, 1, "KorPan1033"},
    {{0x0021, 0x1034}, "DS", 1, 1, "KorPrivate1034"},
    {{0x0021, 0x1035}, "IS", 1, 1, "KorPanPreviewWidth"},
    {{0x0021, 0x1036}, "IS", 1, 1, "KorPanPreviewHeight"},
    {{0x0021, 0x1037}, "IS", 1, 1, "KorPanPreviewCount"},
    {{0x0021, 0x1038}, "IS", 1, 1, "KorPan1038"},
    {{0x0071, 0x1027}, "OB", 1, 1, "KorRawPanPixelData"},
};

// Seconds from local midnight of 1 January of `year` to now; 0 before that moment.
qint64 SecondsSince(int year)
{
    const QDateTime start(QDate(year, 1, 1), QTime(0, 0), Qt::LocalTime);
    // The result depends on the local clock and time zone of the machine, so it can step backwards
    // when they are changed; CountBeyondLast makes up for that within one run.
    const qint64 seconds = start.secsTo(vx::Clock::NowLocal());
    return seconds < 0 ? 0 : seconds;
}

// A count printed as a 32-bit number and padded on the left with '9' to at least 10 characters.
QString PaddedCount(qint64 count)
{
    // A nine-digit count such as 850000000 becomes "9850000000". Padding with '9' rather than '0'
    // matters because a UID component of several digits must not begin with a zero; a minus sign
    // is dropped since only digits are allowed.
    QString text = QString::number(static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
    if (text.startsWith(u'-'))
        text.remove(0, 1);
    while (text.size() < 10)
        text.prepend(u'9');
    return text;
}

// The clock makes the counts, so two series or two instances made in one second would share their UIDs: each count
// handed out in this program lies beyond the last one of its kind, so that every series and instance is named once.
// A test that sets the clock starts the counts from it again.
struct UidCounts {
    std::mutex mutex;
    // The clock's test setting seen at the last call; a different one restarts both counts.
    unsigned clockSettings = 0;
    qint64 lastSeries = 0;
    qint64 lastInstance = 0;
};
UidCounts g_uidCounts;

enum class UidCount { Series, Instance };

qint64 CountBeyondLast(UidCount kind, qint64 wanted)
{
    // The reset and the increment have to happen under one lock, or two threads could be handed
    // the same count.
    std::lock_guard<std::mutex> lock(g_uidCounts.mutex);
    const unsigned settings = vx::Clock::TestSettings();
    if (settings != g_uidCounts.clockSettings) {
        g_uidCounts.clockSettings = settings;
        g_uidCounts.lastSeries = 0;
        g_uidCounts.lastInstance = 0;
    }
    qint64& last = kind == UidCount::Series ? g_uidCounts.lastSeries : g_uidCounts.lastInstance;
    // With a last count of 500, a wanted 500 gives 501 and a wanted 620 gives 620. Many requests
    // within one second therefore run ahead of the clock, which later catches up.
    last = std::max(wanted, last + 1);
    return last;
}

constexpr int kMaxUidLength = 64;

} // namespace

CData::CData() = default;

CData::~CData()
{
    // Virtual calls do not reach derived classes from here, and this also holds for the
    // FreeExtraFrames call inside FreeFrames. A derived class that overrides either of them to
    // free buffers of its own must do that in its own destructor.
    CData::FreeFrames(true);
    delete m_pPatient;
    delete m_pSystem;
    delete m_pElementList;
    m_Frames.RemoveAll();
    m_PreviewFrames.RemoveAll();
}

void CData::FreeFrames(bool alsoPreview)
{
    m_Frames.DeleteAllFrames();
    if (alsoPreview)
        FreeExtraFrames();
}

void CData::FreeExtraFrames()
{
    m_PreviewFrames.DeleteAllFrames();
}

// ---- toolkit ----------------------------------------------------------------------------------------------------------

void CData::RegisterPrivateTags()
{
    vx::dicom::RegisterPrivateDictionaryEntries(kPrivateEntries, std::size(kPrivateEntries));
}

BOOL CData::InitDicomToolkit()
{
    // This acquire load pairs with the release store below: a thread that sees true also sees the
    // finished dictionary and log setup.
    if (g_bToolkitStarted.load(std::memory_order_acquire))
        return TRUE;
    std::lock_guard<std::mutex> guard(g_toolkitLock);
    // Checked again under the lock, because another thread may have completed the start while this
    // one waited.
    if (!g_bToolkitStarted.load(std::memory_order_relaxed)) {
        RegisterPrivateTags();
        vx::dicom::DirectToolkitLog(QStringLiteral("C:\\msicom3.log"));
        vx::dicom::WriteToolkitLog(3, "User Start", QStringLiteral("Started logging\n"));
        g_bToolkitStarted.store(true, std::memory_order_release);
    }
    return TRUE;
}

BOOL CData::CreateElementList()
{
    // The private dictionary has to be registered before private elements are added to the list.
    // Any earlier list is discarded with all its elements, so pointers to it become invalid.
    InitDicomToolkit();
    delete m_pElementList;
    m_pElementList = new vx::dicom::CDicomElementList(QByteArray(vx::dicom::kExplicitVRLittleEndianUid));
    return TRUE;
}

void CData::ReleaseElementList()
{
    delete m_pElementList;
    m_pElementList = nullptr;
}

BOOL CData::AddTagString(DicomTag tag, const QString& text)
{
    // Encodes in the object's repertoire, which PrepareIdentifiers takes from the patient name. A
    // missing list is handled like a refused element: the text is logged and FALSE returned.
    if (m_pElementList && m_pElementList->AddString(tag, Repertoire().Encode(text)))
        return TRUE;
    LogError(u"AddTagString : %s", text);
    return FALSE;
}

BOOL CData::AddTagStringDefault(DicomTag tag, const QString& text)
{
    // For texts that must not depend on the patient's character set, such as the numbers from
    // AddTagFloatText. They have to be read back with ReadText's defaultRepertoire set.
    if (m_pElementList && m_pElementList->AddString(tag, CDicomCharacterRepertoire::GetDefault()->Encode(text)))
        return TRUE;
    LogError(u"AddTagStringDefault : %s", text);
    return FALSE;
}

BOOL CData::AddTagLiteral(DicomTag tag, const char* text)
{
    // The bytes go in unencoded, so they must already suit the element; a null pointer counts as
    // an empty text.
    if (m_pElementList && m_pElementList->AddString(tag, QByteArray(text ? text : "")))
        return TRUE;
    LogError(u"AddTagString : %hs", text ? text : "");
    return FALSE;
}

BOOL CData::AddTagInteger(DicomTag tag, long value)
{
    if (m_pElementList && m_pElementList->AddInteger(tag, value))
        return TRUE;
    LogError(u"AddTagString : %ld", static_cast<long long>(value));
    return FALSE;
}

BOOL CData::AddTagDate(DicomTag tag, const COleDateTime& value)
{
    if (m_pElementList && m_pElementList->AddDate(tag, value.GetYear(), value.GetMonth(), value.GetDay()))
        return TRUE;
    LogError(u"AddTagString : %s", FormatDicomDate(value));
    return FALSE;
}

BOOL CData::AddTagTime(DicomTag tag, const COleDateTime& value)
{
    if (m_pElementList && m_pElementList->AddTime(tag, value.GetHour(), value.GetMinute(), value.GetSecond()))
        return TRUE;
    LogError(u"AddTagString : %s", FormatDicomTime(value));
    return FALSE;
}

BOOL CData::AddTagEmpty(DicomTag tag)
{
    if (m_pElementList && m_pElementList->AddEmpty(tag))
        return TRUE;
    LogError(u"AddTagString : %s", QString());
    return FALSE;
}

BOOL CData::AddTagFloatText(DicomTag tag, double value)
{
    QString text;
    FormatDoubleC(text, value, QStringLiteral("%f"));
    return AddTagStringDefault(tag, text);
}

// ---- identifiers ------------------------------------------------------------------------------------------------------

QString CData::GenerateUID(int kind)
{
    // The base number: the device serial number after its first "-", digits only, without leading zeros.
    QString serial = System().m_strDeviceSerialNumber;
    // The serial "KX-00123-4" leaves "00123-4", then the digits "001234" and finally the base
    // "1234". A serial without a dash is used whole.
    const qsizetype dash = serial.indexOf(u'-');
    if (dash >= 0)
        serial = serial.mid(dash + 1);
    QString base;
    for (QChar c : serial)
        if (c >= u'0' && c <= u'9')
            base += c;
    while (base.size() > 1 && base.startsWith(u'0'))
        base.remove(0, 1);
    // A UID component cannot be empty, so a serial without digits counts as 0.
    if (base.isEmpty())
        base = QStringLiteral("0");

    // All kinds carry the seconds since 2000; series and instance UIDs add a second count. With
    // ten-digit counts the tail is 11 characters for a study and 22 for the other two.
    QString tail = u'.' + PaddedCount(SecondsSince(2000));
    if (kind == UID_SERIES)
        tail += u'.' + PaddedCount(CountBeyondLast(UidCount::Series, SecondsSince(1999)));
    if (kind == UID_INSTANCE) {
        // The first instance starts from the clock, later ones from the object's own counter plus
        // one. CountBeyondLast may raise either, so its result is stored back and the next call
        // continues from the number really used.
        const qint64 wanted = m_nInstanceCounter == 0 ? SecondsSince(1998) : qint64{m_nInstanceCounter} + 1;
        m_nInstanceCounter = static_cast<int>(CountBeyondLast(UidCount::Instance, wanted));
        tail += u'.' + PaddedCount(m_nInstanceCounter);
    }

    // A UID holds at most 64 characters: a long serial number gives up its leading digits first.
    const QString root = GetDicomUidRoot();
    // With a root of 30 characters and a tail of 22, 12 remain for the base, so a base of 15
    // digits loses its first three.
    const qsizetype room = kMaxUidLength - root.size() - tail.size();
    if (base.size() > room) {
        // The last digits are kept. The cut can bring a zero to the front, so leading zeros are
        // stripped once more.
        base = room > 0 ? base.right(room) : QString();
        while (base.size() > 1 && base.startsWith(u'0'))
            base.remove(0, 1);
        if (base.isEmpty())
            base = QStringLiteral("0");
    }
    QString uid = root + base + tail;
    // Reached when root and tail alone leave no room for the base. A dot at the cut is removed as
    // well, because it would end the UID with an empty component.
    if (uid.size() > kMaxUidLength) {
        uid.truncate(kMaxUidLength);
        while (uid.endsWith(u'.'))
            uid.chop(1);
    }
    return uid;
}

void CData::SetPatient(const CDataPatient* patient)
{
    // The old record is deleted before the copy is made, so the argument must not be this object's
    // own m_pPatient. A null argument gives a default record, so m_pPatient is never null
    // afterwards.
    delete m_pPatient;
    m_pPatient = patient ? new CDataPatient(*patient) : new CDataPatient();
}

void CData::SetSystem(const CDataSystem& system)
{
    // As in SetPatient, the argument must not be the record held here. The image root is copied
    // out too and has to follow each change of the record.
    delete m_pSystem;
    m_pSystem = new CDataSystem(system);
    m_strImageRoot = m_pSystem->m_strImageRoot;
}

void CData::PrepareIdentifiers(const CDataPatient* patient, CDataSystem& system)
{
    // The records come first: GenerateUID reads the serial number from the system copy, and the
    // repertoire is looked up from the patient copy. m_nType must already be set, since it decides
    // below where the study UID comes from.
    SetPatient(patient);
    SetSystem(system);
    m_strStudyID = GenerateUID(UID_STUDY);
    // A reconstructed CT joins the study whose UID was last stored in the caller's system record,
    // so the object that started the study has to be prepared before it.
    if (m_nType == DATA_TYPE_RECON_CT) {
        m_strStudyInstanceUID = system.m_strCurrentStudyUID;
    } else {
        m_strStudyInstanceUID = GenerateUID(UID_STUDY);
        // The caller's record passes the UID on to later objects. The object's own copy was made
        // before the UID existed, so it needs the same update.
        system.m_strCurrentStudyUID = m_strStudyInstanceUID;
        m_pSystem->m_strCurrentStudyUID = m_strStudyInstanceUID;
    }
    m_strSeriesInstanceUID = GenerateUID(UID_SERIES);
    m_pRepertoire = FindRepertoireOrLatin1(m_pPatient->m_PatientName.GetCharacterSet());
}

void CData::FormatPatientNameText(QString& text) const
{
    text.clear();
    if (!m_pPatient)
        return;
    const CDataPersonName& name = m_pPatient->m_PatientName;
    // Uses the character set of the name itself rather than m_pRepertoire, so the text can be
    // built before PrepareIdentifiers has run.
    text = FormatDicomPersonName(name, *FindRepertoireOrLatin1(name.GetCharacterSet()));
}

CDataPatient& CData::Patient()
{
    // Made on first use and then owned by the object, so callers may change the returned record
    // and must not delete it.
    if (!m_pPatient)
        m_pPatient = new CDataPatient();
    return *m_pPatient;
}

CDataSystem& CData::System()
{
    if (!m_pSystem)
        m_pSystem = new CDataSystem();
    return *m_pSystem;
}

const CDicomCharacterRepertoire& CData::Repertoire() const
{
    return m_pRepertoire ? *m_pRepertoire : *CDicomCharacterRepertoire::GetDefault();
}

// ---- frames -----------------------------------------------------------------------------------------------------------

void CData::MirrorFrames()
{
    CFrameData work;
    // One work buffer serves all frames, so each must have the width and height set in m_Frames.
    // Failure to get it throws before any frame is touched.
    if (!work.SetSize(m_Frames.m_nFrameWidth, m_Frames.m_nFrameHeight) || !work.HasWorkBuffer())
        throw new CExceptionEx(vx::res::LoadString(IDS_RECON_NO_MEMORY));
    for (int i = 0; i < m_Frames.GetSize(); ++i) {
        short* frame = m_Frames.GetAt(i);
        // A missing frame ends the loop with an exception; the frames before it have been
        // processed by then.
        if (frame == nullptr)
            throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_NO_ACQUISITION_FRAME), i));
        work.LoadFrame(frame);
    }
}

void CData::ClampImageData()
{
    // Widened before the multiplication so that the product is not formed in int.
    const std::size_t count = static_cast<std::size_t>(m_Frames.m_nFrameWidth) * m_Frames.m_nFrameHeight;
    // The stored sample that gives -1000 once the intercept is added: for an intercept of -1024 it
    // is 1024 - 1000 = 24, and 24 - 1024 = -1000.
    const int floor = -m_nRescaleIntercept - 1000;
    for (int i = 0; i < m_Frames.GetSize(); ++i) {
        short* frame = m_Frames.GetAt(i);
        // Empty slots are passed over here, whereas MirrorFrames throws on them.
        if (frame == nullptr)
            continue;
        // The test is made on the rescaled value, but the sample written back is a stored one,
        // without the intercept.
        for (std::size_t k = 0; k < count; ++k)
            if (frame[k] + m_nRescaleIntercept < AIR_SAMPLE)
                frame[k] = static_cast<short>(floor);
    }
}

void CData::SetFrame(int index, short* frame)
{
    // The cast lets one comparison reject negative indexes too, as -1 becomes the largest unsigned
    // value. m_nFrameCount has to be set before frames are handed in.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(m_nFrameCount))
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_CANNOT_SET_FRAME), index));
    if (frame == nullptr)
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_SET_NULL_FRAME), index));
    // The frame is appended; the index serves only the check and the messages, so frames must be
    // handed over in ascending order. From here on FreeFrames releases the buffer, and the caller
    // must not.
    m_Frames.Add(frame);
}

void CData::AddPreviewFrame(short* frame)
{
    // Preview frames have no index and are not held against m_nFrameCount; their order is the
    // order of the calls.
    if (frame == nullptr)
        throw new CExceptionEx(vx::res::LoadString(IDS_SET_NULL_PREVIEW));
    m_PreviewFrames.Add(frame);
}

short* CData::GetFrame(int index) const
{
    // The pointer returned stays owned by the object and is valid only until its frames are freed.
    // Callers need no null check, since an empty slot throws.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(m_nFrameCount))
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_CANNOT_GET_FRAME), index));
    short* frame = m_Frames.GetAt(index);
    if (frame == nullptr)
        throw new CExceptionEx(vx::Format(vx::res::LoadString(IDS_NULL_FRAME), index));
    return frame;
}

// ---- study-state messages ---------------------------------------------------------------------------------------------

namespace {

bool IsRawType(int type)
{
    return type == DATA_TYPE_RAW_CT || type == DATA_TYPE_RAW_PAN;
}

} // namespace

BOOL CData::PostAnnounceItem()
{
    // With output format 1 a reconstructed CT posts no message, and the skip is reported as
    // success. PostAddItem and PostReconItem do the same.
    if (m_nType == DATA_TYPE_RECON_CT && System().m_nOutputFormat == 1)
        return TRUE;
    QString name;
    FormatPatientNameText(name);
    const CDataPatient& patient = Patient();
    // 5 March 1970 becomes "19700305"; a date that is not valid is sent as an empty text.
    const QString birth = patient.m_dtBirthDate.GetStatus() == COleDateTime::valid
                              ? vx::Format(u"%04d%02d%02d", patient.m_dtBirthDate.GetYear(),
                                           patient.m_dtBirthDate.GetMonth(), patient.m_dtBirthDate.GetDay())
                              : QString();
    QString folder;
    // Raw products are announced with the path of their file, reconstructed ones with their
    // folder.
    GetStudyFolder(folder, IsRawType(m_nType));
    AnnounceItem item(m_strImageRoot, IsRawType(m_nType) ? STUDYSTATE_SOURCE_ACQ : STUDYSTATE_SOURCE_RCN, m_nType, name,
                      patient.m_strSource, birth, patient.m_strPatientID, vx::Places::ToStoredSeparators(folder),
                      patient.m_strSex, patient.m_strEthnicity);
    return item.Write();
}

BOOL CData::PostAddItem()
{
    if (m_nType == DATA_TYPE_RAW_CT)
        return FALSE;   // the raw CT product is announced only
    if (m_nType == DATA_TYPE_RECON_CT && System().m_nOutputFormat == 1)
        return TRUE;
    QString folder;
    // Raw CT has already returned above, so the raw panoramic image is the only type here whose
    // path includes the file name.
    GetStudyFolder(folder, m_nType == DATA_TYPE_RAW_PAN);
    AddItem item(m_nType == DATA_TYPE_RAW_PAN ? STUDYSTATE_SOURCE_ACQ : STUDYSTATE_SOURCE_RCN,
                 vx::Places::ToStoredSeparators(folder), m_strImageRoot);
    return item.Write();
}

BOOL CData::PostReconItem(int value)
{
    if (m_nType == DATA_TYPE_RECON_CT && System().m_nOutputFormat == 1)
        return TRUE;
    // Blocks the calling thread for two seconds before the message is built, so a caller on a user
    // interface thread would freeze for that time.
    if (m_nType == DATA_TYPE_RECON_PAN)
        Sleep(2000);
    QString folder;
    // Always the folder without a file name, whatever the type.
    GetStudyFolder(folder, false);
    ReconItem item(m_strImageRoot, vx::Places::ToStoredSeparators(folder), value);
    return item.Write();
}

// ---- element values read back -----------------------------------------------------------------------------------------

bool CData::ReadRaw(DicomTag tag, int maxBytes, QByteArray& bytes) const
{
    return m_pElementList && m_pElementList->GetString(tag, -1, bytes, maxBytes);
}

bool CData::ReadText(DicomTag tag, int maxBytes, QString& text, bool defaultRepertoire) const
{
    QByteArray bytes;
    // On failure the text keeps its former value, so defaults set beforehand survive a missing
    // element.
    if (!ReadRaw(tag, maxBytes, bytes))
        return false;
    // Has to match the method that wrote the element: AddTagString goes with the object's
    // repertoire, AddTagStringDefault with the default one. The object's repertoire must be set
    // before such texts are read.
    const CDicomCharacterRepertoire& repertoire =
        defaultRepertoire ? *CDicomCharacterRepertoire::GetDefault() : Repertoire();
    text = repertoire.Decode(bytes);
    return true;
}

bool CData::ReadDecimal(DicomTag tag, long index, double& value) const
{
    QByteArray bytes;
    // True means that the element has a value at this index, not that it is a number: text without
    // one still returns true and gives +infinity, which the caller has to test for.
    if (!m_pElementList || !m_pElementList->GetString(tag, index, bytes))
        return false;
    value = ParseDoubleA(bytes.constData(), TRUE);
    return true;
}

bool CData::ReadInteger(DicomTag tag, long index, int& value) const
{
    // Read into a separate long, so that the caller's int stays as it was when the element is
    // missing.
    long number = 0;
    if (!m_pElementList || !m_pElementList->GetInteger(tag, index, number))
        return false;
    value = static_cast<int>(number);
    return true;
}

BOOL CData::AddTagRealArray(DicomTag tag, const double* values, int count)
{
    if (values == nullptr || count <= 0)
        return TRUE;   // nothing to write
    // The first value creates the element that the loop then extends from index 1, so it must come
    // first. It also fails when there is no element list, which is why the loop can use the
    // pointer unchecked.
    if (!AddTagFloatText(tag, values[0]))
        return FALSE;
    for (int i = 1; i < count; ++i)
        if (!m_pElementList->SetRealAt(tag, values[i], static_cast<unsigned long>(i))) {
            LogError(u"AddTagString : %f", values[i]);
            return FALSE;
        }
    return TRUE;
}

void CData::ReadRealArray(DicomTag tag, double* values, int count) const
{
    // A null array ends the loop at once. Each index is read on its own, so a short element fills
    // the values it has and leaves the rest.
    for (int i = 0; values != nullptr && i < count; ++i)
        ReadDecimal(tag, i, values[i]);
}

BOOL CData::WritePanCore(const PanCore& core)
{
    namespace tags = vx::tags;
    // The chain stops at the first element that fails, and those already added stay in the list;
    // on FALSE the list is incomplete. A null array counts as written and does not break the
    // chain.
    const bool ok = AddTagFloatText(tags::Pan(0x1010), core.d1010) && AddTagInteger(tags::Pan(0x1011), core.n1011)
                    && AddTagRealArray(tags::Pan(0x1012), core.a1012, kPanArrayValues)
                    && AddTagRealArray(tags::Pan(0x1028), core.a1028, kPanArrayValues)
                    && AddTagFloatText(tags::Pan(0x1013), core.d1013) && AddTagFloatText(tags::Pan(0x1014), core.d1014)
                    && AddTagFloatText(tags::Pan(0x1015), core.d1015) && AddTagInteger(tags::Pan(0x1016), core.n1016)
                    && AddTagInteger(tags::Pan(0x1017), core.n1017) && AddTagInteger(tags::Pan(0x1018), core.n1018)
                    && AddTagFloatText(tags::Pan(0x1019), core.d1019) && AddTagFloatText(tags::Pan(0x1020), core.d1020);
    return ok ? TRUE : FALSE;
}

void CData::ReadPanCore(const PanCore& core) const
{
    namespace tags = vx::tags;
    // The results of the reads are ignored on purpose of tolerance: an absent element leaves its
    // default and the next is still read. The references in PanCore point to the caller's
    // variables, so this const method can fill them.
    ReadDecimal(tags::Pan(0x1010), 0, core.d1010);
    ReadInteger(tags::Pan(0x1011), 0, core.n1011);
    ReadRealArray(tags::Pan(0x1012), core.a1012, kPanArrayValues);
    ReadRealArray(tags::Pan(0x1028), core.a1028, kPanArrayValues);
    ReadDecimal(tags::Pan(0x1013), 0, core.d1013);
    ReadDecimal(tags::Pan(0x1014), 0, core.d1014);
    ReadDecimal(tags::Pan(0x1015), 0, core.d1015);
    ReadInteger(tags::Pan(0x1016), 0, core.n1016);
    ReadInteger(tags::Pan(0x1017), 0, core.n1017);
    ReadInteger(tags::Pan(0x1018), 0, core.n1018);
    ReadDecimal(tags::Pan(0x1019), 0, core.d1019);
    ReadDecimal(tags::Pan(0x1020), 0, core.d1020);
}
