#include "database/store/StudyListSnapshot.h"

#include "core/DateNumberText.h"
#include "core/KORLog.h"
#include "core/TextConvert.h"
#include "platform/DateTime.h"
#include "platform/Format.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTitle[CStudyListSnapshot::kTitleSize] = "KOR Study List Snapshot";
static_assert(sizeof(kTitle) == 24 && kTitle[23] == '\0');
constexpr int kHeaderNumbersOffset = 28;
constexpr int kMasterNameOffset = 48;
static_assert(kHeaderNumbersOffset == CStudyListSnapshot::kTitleSize + 4 && kMasterNameOffset == kHeaderNumbersOffset + 5 * 4);
// The smallest records: every string at least its length and one byte, the five integers of a study.
constexpr qint64 kMinPatientRecord = 6 * (4 + 1);
constexpr qint64 kMinStudyRecord = 11 * (4 + 1) + 5 * 4;
constexpr qsizetype kMaxTextBytes = CStudyListSnapshot::kMaxStringBytes - 1;

template <class Char>
bool IsSeparator(Char c)
{
    return c == u'\\' || c == u'/';
}

QString TrimmedRoot(const QString& root)
{
    QString r = root;
    while (r.size() > 1 && IsSeparator(r.at(r.size() - 1)))
        r.chop(1);
    return r;
}

// Whether a stored relative folder, after its leading separator, is made of plain names: no empty, "." or ".." part
// and no ':'. `View` is a QStringView, or a std::string_view of ASCII bytes (the rules look at ASCII characters only).
template <class View>
bool HasOnlyPlainParts(View rest)
{
    if (rest.empty())
        return false;
    std::size_t start = 0;
    const auto size = static_cast<std::size_t>(rest.size());
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && !IsSeparator(rest[i])) {
            if (rest[i] == u':')
                return false;
            continue;
        }
        const std::size_t n = i - start;
        if (n == 0 || (n <= 2 && rest[start] == u'.' && (n == 1 || rest[start + 1] == u'.')))
            return false;
        start = i + 1;
    }
    return true;
}

QChar WideChar(QChar c) { return c; }
QChar WideChar(char c) { return QChar(char16_t(static_cast<unsigned char>(c))); }

// The local folder for checked plain parts: the trimmed root, one '/', and the parts joined by '/'.
template <class View>
QString JoinFolder(const QString& trimmedRoot, View rest)
{
    const bool slash = !trimmedRoot.endsWith(u'/');
    QString joined(trimmedRoot.size() + (slash ? 1 : 0) + static_cast<qsizetype>(rest.size()), Qt::Uninitialized);
    QChar* out = std::copy(trimmedRoot.cbegin(), trimmedRoot.cend(), joined.data());
    if (slash)
        *out++ = u'/';
    for (const auto c : rest)
        *out++ = IsSeparator(c) ? QChar(u'/') : WideChar(c);
    return joined;
}

// --- Writing -------------------------------------------------------------------------------------------------------

class Writer {
public:
    void Int(std::int32_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        const char b[4] = {char(u & 0xff), char((u >> 8) & 0xff), char((u >> 16) & 0xff), char((u >> 24) & 0xff)};
        m_out.append(b, 4);
    }
    // `bytes` without its NUL; the caller has checked that it fits.
    void Bytes(const QByteArray& bytes)
    {
        Int(static_cast<std::int32_t>(bytes.size() + 1));
        m_out.append(bytes);
        m_out.append('\0');
    }
    void Text(const QString& text) { Bytes(TextBytes(text)); }
    void Number(double v)
    {
        std::string s;
        FormatDoubleA(s, v, "%f", TRUE);   // empty for a value that is not finite
        Bytes(QByteArray(s.data(), static_cast<qsizetype>(s.size())));
    }
    void Raw(const char* data, qsizetype size) { m_out.append(data, size); }
    QByteArray& Data() { return m_out; }

    // The blank rule: an empty text is stored as one blank.
    static QByteArray TextBytes(const QString& text) { return text.isEmpty() ? QByteArray(" ") : ConvertWideToUtf8(text); }
    static bool Fits(const QString& text) { return TextBytes(text).size() <= kMaxTextBytes; }

private:
    QByteArray m_out;
};

bool PatientFits(const CPatientListItem& p)
{
    return Writer::Fits(p.m_szCharacterSet) && Writer::Fits(p.m_szPatientName) && Writer::Fits(p.m_szPatientID) &&
           Writer::Fits(p.m_szBirthDate) && Writer::Fits(p.m_szSex) && Writer::Fits(p.m_szEthnicGroup);
}

bool StudyFits(const CStudyListItem& s, const QString& relative)
{
    return Writer::Fits(s.m_szPatientKey) && Writer::Fits(s.m_szFileType) && Writer::Fits(s.m_szStudyTime) &&
           Writer::Fits(s.m_szStudyDate) && Writer::Fits(s.m_szOrientation) && Writer::Fits(s.m_szExposureTime) &&
           Writer::Fits(relative);
}

bool WriteAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// --- Reading -------------------------------------------------------------------------------------------------------

// The bytes end before the string's first NUL, so this is ConvertUtf8ToWide without its search for one.
QString TextOf(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void TrimTrailingSpace(QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    s.truncate(n);
}

// A stored number: the "%f" texts the writer makes ("-12.500000") are read directly; any other text goes through the
// C library's reader, giving +infinity for a text without a number. Both give the same value for a "%f" text: the
// digits form an integer below 2^53 and the fraction's power of ten is exact, so one correctly rounded division is the
// correctly rounded value of the decimal text.
double NumberOf(std::string_view bytes)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
                                              1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !bytes.empty() && bytes[0] == '-';
    if (negative)
        ++i;
    std::uint64_t digits = 0;
    int count = 0, fraction = 0;
    bool point = false, plain = i < bytes.size();
    for (; plain && i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            fraction += point ? 1 : 0;
            plain = ++count <= 15;
        } else {
            plain = c == '.' && !point && count > 0;
            point = true;
        }
    }
    if (plain && count > 0) {
        const double v = static_cast<double>(digits) / kPowersOfTen[fraction];
        return negative ? -v : v;
    }
    char buffer[CStudyListSnapshot::kMaxStringBytes + 1];
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return ParseDoubleA(buffer, TRUE);
}

// The texts of one load that many records repeat (character sets, modalities, dates, a patient's key in each of the
// patient's studies) are converted once and shared: a copy of a shared string only counts a reference. The views
// point into the file's bytes, which outlive the pool. A field whose texts turn out to be mostly different (study
// times on a large root) stops using its pool.
class TextPool {
public:
    explicit TextPool(bool trimTrailingSpace = false) : m_trim(trimTrailingSpace) {}
    QString Get(std::string_view bytes)
    {
        ++m_nLookups;
        if (!m_bUsed)
            return Make(bytes);
        // Neighbouring records often repeat a text (a patient's studies follow one another): the last one first.
        if (m_nLast < m_entries.size() && m_entries[m_nLast].bytes == bytes)
            return m_entries[m_nLast].text;
        if (m_slots.empty())
            m_slots.resize(64);
        const std::uint64_t hash = Hash(bytes);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        for (; m_slots[i].entry != 0; i = (i + 1) & mask) {
            const Slot slot = m_slots[i];
            if (slot.tag == tag && m_entries[slot.entry - 1].bytes == bytes) {
                m_nLast = slot.entry - 1;
                return m_entries[m_nLast].text;
            }
        }
        QString text = Make(bytes);
        m_entries.push_back(Entry{bytes, text});
        m_nLast = m_entries.size() - 1;
        m_slots[i] = Slot{tag, static_cast<std::uint32_t>(m_entries.size())};
        if (m_entries.size() == kTrial && m_entries.size() * 4 > m_nLookups * 3) {
            m_bUsed = false;
            m_slots = {};
            m_entries = {};
        } else if (m_entries.size() * 2 > m_slots.size()) {
            Grow();
        }
        return text;
    }

private:
    struct Entry {
        std::string_view bytes;
        QString text;
    };
    // A small slot keeps the table in the cache: the hash's upper half and the entry's number (0: empty).
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t entry = 0;
    };
    static constexpr std::size_t kTrial = 1024;

    QString Make(std::string_view bytes) const
    {
        QString text = TextOf(bytes);
        if (m_trim)
            TrimTrailingSpace(text);
        return text;
    }
    static std::uint64_t Hash(std::string_view bytes)
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
        std::size_t i = 0;
        for (; i + 8 <= bytes.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        for (; i < bytes.size(); ++i)
            h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001B3ull;
        return h ^ (h >> 29);
    }
    void Grow()
    {
        m_slots.assign(m_slots.size() * 2, Slot{});
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t e = 0; e < m_entries.size(); ++e) {
            const std::uint64_t hash = Hash(m_entries[e].bytes);
            std::size_t i = hash & mask;
            while (m_slots[i].entry != 0)
                i = (i + 1) & mask;
            m_slots[i] = Slot{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(e + 1)};
        }
    }

    bool m_trim;
    bool m_bUsed = true;
    std::size_t m_nLookups = 0;
    std::size_t m_nLast = 0;
    std::vector<Entry> m_entries;
    std::vector<Slot> m_slots;
};

class Reader {
public:
    Reader(const char* data, qint64 size) : m_p(data), m_end(data + size) {}
    qint64 Left() const { return m_end - m_p; }
    bool Int(std::int32_t& v)
    {
        if (Left() < 4)
            return false;
        const auto* b = reinterpret_cast<const unsigned char*>(m_p);
        v = static_cast<std::int32_t>(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                                      (std::uint32_t(b[3]) << 24));
        m_p += 4;
        return true;
    }
    // One string's bytes: its length must lie in 1..520 and within the bytes left; the text ends at its first NUL.
    bool Bytes(std::string_view& bytes)
    {
        std::int32_t n = 0;
        if (!Int(n) || n < 1 || n > CStudyListSnapshot::kMaxStringBytes || n > Left())
            return false;
        const void* nul = std::memchr(m_p, 0, static_cast<size_t>(n));
        bytes = std::string_view(m_p, nul ? static_cast<size_t>(static_cast<const char*>(nul) - m_p) : size_t(n));
        m_p += n;
        return true;
    }
    bool Text(QString& text)
    {
        std::string_view bytes;
        if (!Bytes(bytes))
            return false;
        text = TextOf(bytes);
        return true;
    }
    // A text that many records repeat, shared through `pool`.
    bool Text(QString& text, TextPool& pool)
    {
        std::string_view bytes;
        if (!Bytes(bytes))
            return false;
        text = pool.Get(bytes);
        return true;
    }
    bool Number(double& v)
    {
        std::string_view bytes;
        if (!Bytes(bytes))
            return false;
        v = NumberOf(bytes);
        return true;
    }
    const char* Skip(qint64 n)
    {
        const char* at = m_p;
        m_p += n;
        return at;
    }

private:
    const char* m_p;
    const char* m_end;
};

} // namespace

QString GetSnapshotFileName()
{
    return vx::Format(u"QuickDB%d.bin", CStudyListSnapshot::kVersion);
}

QString MakePatientKey(const QString& patientId, const QString& birthDate, const QString& personName)
{
    // Made for every patient of every load: ASCII letters are lowered while copying, and only a key with other
    // characters goes through the full case mapping.
    QString key(patientId.size() + birthDate.size() + personName.size() + 2, Qt::Uninitialized);
    QChar* out = key.data();
    char16_t high = 0;
    const auto put = [&](const QString& part) {
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            high |= u & 0xFF80;
            *out++ = u >= u'A' && u <= u'Z' ? QChar(char16_t(u + 32)) : c;
        }
    };
    put(patientId);
    *out++ = u'\t';
    put(birthDate);
    *out++ = u'\t';
    put(personName);
    return high ? std::move(key).toLower() : key;
}

bool MakeSnapshotRelativeFolder(const QString& imageRoot, const QString& folder, QString& relative)
{
    const QString root = TrimmedRoot(imageRoot);
    if (root.isEmpty() || !folder.startsWith(root))
        return false;
    QString rest = folder.mid(root.size());
    if (!IsSeparator(root.back()) && (rest.isEmpty() || !IsSeparator(rest.front())))
        return false;
    if (std::all_of(rest.begin(), rest.end(), IsSeparator<QChar>))
        return false;
    rest.replace(u'/', u'\\');
    relative = rest;
    return true;
}

bool ResolveSnapshotFolder(const QString& imageRoot, const QString& relative, QString& folder)
{
    QStringView rest(relative);
    if (!rest.isEmpty() && IsSeparator(rest.front()))
        rest = rest.mid(1);
    if (!HasOnlyPlainParts(rest))
        return false;
    folder = JoinFolder(TrimmedRoot(imageRoot), rest);
    return true;
}

CStudyListSnapshot::CStudyListSnapshot(const QString& imageRoot)
    : m_szPath(vx::Format(u"%s/(ServerStatus)/%s", TrimmedRoot(imageRoot), GetSnapshotFileName())),
      m_szImageRoot(imageRoot)
{
}

CStudyListSnapshot::~CStudyListSnapshot()
{
    Close();
}

void CStudyListSnapshot::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int CStudyListSnapshot::Save(const CPatientListArray& patients, const CStudyListArray& studies, const QString& targetPath)
{
    LogInfo(u"Snapshot Save starting");
    const DWORD start = GetTickCount();
    const QString target = targetPath.isEmpty() ? m_szPath : targetPath;
    const QByteArray nativeTarget = QFile::encodeName(target);

    // The read-only attribute is honoured on save only.
    struct stat st {};
    if (::stat(nativeTarget.constData(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Failed;

    // Other access to the target (a reader, another writer) holds a lock on it: meeting one is a sharing violation.
    Close();
    m_fd = ::open(nativeTarget.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        Close();
        return busy ? SharingViolation : Failed;
    }

    // Records that cannot be stored whole are left out rather than cut.
    std::vector<const CPatientListItem*> keptPatients;
    keptPatients.reserve(patients.size());
    for (const CPatientListItem& p : patients) {
        if (PatientFits(p))
            keptPatients.push_back(&p);
        else
            LogWarning(u"CStudyListSnapshot::Save patient %s left out: a text is too long for the snapshot",
                       p.m_szPatientID.left(64));
    }
    std::vector<std::pair<const CStudyListItem*, QString>> keptStudies;
    keptStudies.reserve(studies.size());
    for (const CStudyListItem& s : studies) {
        QString relative;
        if (MakeSnapshotRelativeFolder(m_szImageRoot, s.m_szFolder, relative) && StudyFits(s, relative))
            keptStudies.emplace_back(&s, std::move(relative));
        else
            LogWarning(u"CStudyListSnapshot::Save study %s left out: not under the image root or a text too long",
                       s.m_szFolder.left(260));
    }

    Writer w;
    w.Data().reserve(static_cast<qsizetype>(64 + keptPatients.size() * 80 + keptStudies.size() * 200));
    w.Raw(kTitle, kTitleSize);
    w.Int(kVersion);
    w.Int(m_header.nFoldersTotal);
    w.Int(m_header.nFoldersDone);
    w.Int(m_header.nFoldersFailed);
    w.Int(m_header.nSecondsLeft);
    w.Int(m_header.nSlaves);
    w.Text(Writer::Fits(m_header.szMaster) ? m_header.szMaster : QString(ConvertWideToUtf8Cut(m_header.szMaster, kMaxTextBytes)));
    w.Int(static_cast<std::int32_t>(keptPatients.size()));
    w.Int(static_cast<std::int32_t>(keptStudies.size()));
    for (const CPatientListItem* p : keptPatients) {
        w.Text(p->m_szCharacterSet);
        w.Text(p->m_szPatientName);
        w.Text(p->m_szPatientID);
        w.Text(p->m_szBirthDate);
        w.Text(p->m_szSex);
        w.Text(p->m_szEthnicGroup);
    }
    for (const auto& [s, relative] : keptStudies) {
        w.Text(s->m_szPatientKey);
        w.Text(s->m_szFileType);
        w.Text(s->m_szStudyTime);
        w.Text(s->m_szStudyDate);
        w.Text(s->m_szOrientation);
        w.Number(s->m_dFOV);
        w.Number(s->m_dVoxelSize);
        w.Number(s->m_dKV);
        w.Number(s->m_dMA);
        w.Text(s->m_szExposureTime);
        w.Text(relative);
        w.Int(s->m_nDataType);
        w.Int(s->m_nState);
        w.Int(s->m_nPACSStatus);
        w.Int(s->m_bBRX);
        w.Int(s->m_bRotated);
    }

    // A temporary file beside the target, renamed over it when complete.
    QByteArray temp = nativeTarget + ".XXXXXX";
    const int tfd = ::mkstemp(temp.data());
    if (tfd < 0) {
        Close();
        return Failed;
    }
    const bool written = WriteAll(tfd, w.Data()) && ::fchmod(tfd, 0644) == 0;
    const bool closed = ::close(tfd) == 0;
    if (!written || !closed || ::rename(temp.constData(), nativeTarget.constData()) != 0) {
        ::unlink(temp.constData());
        Close();
        LogError(u"CStudyListSnapshot::Save could not write %s", target);
        return Failed;
    }
    Close();
    LogInfo(u"Snapshot Save finished (%d ms)", static_cast<int>(GetTickCount() - start));
    return Ok;
}

int CStudyListSnapshot::Load(CPatientListArray* patients, CStudyListArray* studies)
{
    LogInfo(u"Snapshot Load starting");
    const DWORD start = GetTickCount();
    m_bEmptied = false;
    if (!patients || !studies)
        return Failed;

    Close();
    m_fd = ::open(QFile::encodeName(m_szPath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return Failed;
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        Close();
        return busy ? SharingViolation : Failed;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return Failed;
    }

    // The whole file in one read; every field below is checked against what was read.
    QByteArray data;
    data.resize(static_cast<qsizetype>(st.st_size));
    qint64 got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(m_fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    Close();

    auto damaged = [&] {
        patients->clear();
        studies->clear();
        m_bEmptied = true;
        LogWarning(u"CStudyListSnapshot::Load %s is damaged", m_szPath);
        return Failed;
    };

    Reader r(data.constData(), got);
    if (r.Left() < kTitleSize)
        return damaged();
    if (std::memcmp(r.Skip(kTitleSize), kTitle, kTitleSize) != 0)
        return Failed;
    std::int32_t version = 0;
    if (!r.Int(version))
        return damaged();
    if (version != kVersion)
        return Failed;

    StudyListSnapshotHeader header;
    std::int32_t nPatients = 0, nStudies = 0;
    if (!r.Int(header.nFoldersTotal) || !r.Int(header.nFoldersDone) || !r.Int(header.nFoldersFailed) ||
        !r.Int(header.nSecondsLeft) || !r.Int(header.nSlaves) || !r.Text(header.szMaster) || !r.Int(nPatients) ||
        !r.Int(nStudies))
        return damaged();
    m_header = header;
    if (nPatients < 0 || nStudies < 0 ||
        qint64(nPatients) * kMinPatientRecord + qint64(nStudies) * kMinStudyRecord > r.Left())
        return damaged();

    // A stored blank becomes empty again for the character set, the name and the birth date; ID, sex and ethnic group
    // keep theirs.
    TextPool characterSets(true), sexes, ethnicGroups;
    CPatientListArray newPatients(static_cast<size_t>(nPatients));
    for (CPatientListItem& p : newPatients) {
        if (!r.Text(p.m_szCharacterSet, characterSets) || !r.Text(p.m_szPatientName) || !r.Text(p.m_szPatientID) ||
            !r.Text(p.m_szBirthDate) || !r.Text(p.m_szSex, sexes) || !r.Text(p.m_szEthnicGroup, ethnicGroups))
            return damaged();
        TrimTrailingSpace(p.m_szPatientName);
        TrimTrailingSpace(p.m_szBirthDate);
        p.m_szKey = MakePatientKey(p.m_szPatientID, p.m_szBirthDate, p.m_szPatientName);
    }

    TextPool keys, fileTypes, dates, times, orientations, exposureTimes;
    CStudyListArray newStudies;
    newStudies.reserve(static_cast<size_t>(nStudies));
    const QString root = TrimmedRoot(m_szImageRoot);
    std::string_view relative;
    for (std::int32_t i = 0; i < nStudies; ++i) {
        // Read in place: the records are large and are not moved again.
        CStudyListItem& s = newStudies.emplace_back();
        if (!r.Text(s.m_szPatientKey, keys) || !r.Text(s.m_szFileType, fileTypes) || !r.Text(s.m_szStudyTime, times) ||
            !r.Text(s.m_szStudyDate, dates) || !r.Text(s.m_szOrientation, orientations) || !r.Number(s.m_dFOV) ||
            !r.Number(s.m_dVoxelSize) || !r.Number(s.m_dKV) || !r.Number(s.m_dMA) ||
            !r.Text(s.m_szExposureTime, exposureTimes) || !r.Bytes(relative) || !r.Int(s.m_nDataType) ||
            !r.Int(s.m_nState) || !r.Int(s.m_nPACSStatus) || !r.Int(s.m_bBRX) || !r.Int(s.m_bRotated))
            return damaged();
        // An ASCII folder is checked and joined straight from its bytes, which gives what the text would.
        bool inRoot;
        if (IsAscii(relative)) {
            const std::string_view rest = relative.substr(!relative.empty() && IsSeparator(relative.front()) ? 1 : 0);
            inRoot = HasOnlyPlainParts(rest);
            if (inRoot)
                s.m_szFolder = JoinFolder(root, rest);
        } else {
            inRoot = ResolveSnapshotFolder(m_szImageRoot, TextOf(relative), s.m_szFolder);
        }
        if (!inRoot) {
            LogWarning(u"CStudyListSnapshot::Load study folder %s leaves the image root; the study is left out",
                       TextOf(relative).left(260));
            newStudies.pop_back();
        }
    }

    *patients = std::move(newPatients);
    *studies = std::move(newStudies);
    LogInfo(u"Snapshot Load finished (%d ms)", static_cast<int>(GetTickCount() - start));
    return Ok;
}
