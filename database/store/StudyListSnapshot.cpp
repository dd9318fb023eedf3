#include "database/store/StudyListSnapshot.h"

#include "core/DateNumberText.h"
#include "core/KORLog.h"
#include "core/TextConvert.h"
#include "database/store/StateMessages.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/SharedFolders.h"
#include "platform/WorkerPool.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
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
// A snapshot is read in chunks: the first holds the header (whose one string has at most 520 bytes).
constexpr qint64 kFirstChunk = 64 * 1024;
constexpr qint64 kChunk = 256 * 1024;
// The largest snapshot taken: some two million studies. A larger file (a sparse one, say) is refused unread rather
// than read into memory whole.
constexpr qint64 kMaxSnapshotBytes = qint64(512) * 1024 * 1024;

std::mutex g_loadFaultMutex;
SnapshotLoadFault g_loadFault;

SnapshotLoadFault CurrentLoadFault()
{
    std::lock_guard<std::mutex> lock(g_loadFaultMutex);
    return g_loadFault;
}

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

// The local folder for checked plain parts: the trimmed root, one '/', and the parts joined by '/'.
template <class View>
qsizetype FolderLength(const QString& trimmedRoot, View rest)
{
    return trimmedRoot.size() + (trimmedRoot.endsWith(u'/') ? 0 : 1) + static_cast<qsizetype>(rest.size());
}

QString JoinFolder(const QString& trimmedRoot, QStringView rest)
{
    QString joined(FolderLength(trimmedRoot, rest), Qt::Uninitialized);
    QChar* out = std::copy(trimmedRoot.cbegin(), trimmedRoot.cend(), joined.data());
    if (!trimmedRoot.endsWith(u'/'))
        *out++ = u'/';
    for (const QChar c : rest)
        *out++ = IsSeparator(c) ? QChar(u'/') : c;
    return joined;
}

// The patient key's characters (ID, tab, birth date, tab, person name) at `out`, ASCII letters lowered; `high` gets
// the bits of any character beyond ASCII, which needs the full case mapping.
QChar* PutKey(QChar* out, QStringView patientId, QStringView birthDate, QStringView personName, char16_t& high)
{
    const auto put = [&](QStringView part) {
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
    return out;
}

qsizetype KeyLength(QStringView patientId, QStringView birthDate, QStringView personName)
{
    return patientId.size() + birthDate.size() + personName.size() + 2;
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

void TrimTrailingSpace(QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    s.truncate(n);
}

// The white space QChar::isSpace finds among ASCII characters.
bool IsAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The bytes as UTF-16 at `out`; false when one lies beyond ASCII (what was written is then of no use).
bool WidenAscii(std::string_view bytes, QChar* out)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char high = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        high |= in[i];
        out[i] = QChar(char16_t(in[i]));
    }
    return high < 0x80;
}

// The texts a run of records reads are written one after another into shared blocks, each text followed by a NUL,
// and every text is a string that shares its block: a run makes one allocation per block rather than one per text,
// and a block goes when its last text goes. A string changed later detaches from its block as any shared string
// does. Blocks are small, so a text kept long after its load holds little memory with it.
//
// A block's reference count is raised in one large step and what was not handed out is given back when the block is
// full or the run ends, so a text costs no atomic step of its own (with thousands of texts those steps were a large
// part of the reading time). The run's own reference keeps the block alive until then.
class TextBlocks {
public:
    TextBlocks() = default;
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;
    ~TextBlocks() { GiveBack(); }

    // Room for `n` characters (and the NUL that Take adds).
    QChar* Room(qsizetype n)
    {
        if (m_used + n + 1 > m_block.size()) {
            GiveBack();
            const qsizetype chars = std::max(kBlockChars, n + 1);
            m_block = QString(chars, Qt::Uninitialized);
            // A block holds no more texts than it has characters (each takes at least its NUL): one reference for
            // each character covers every text the block can hand out, a block made larger for a long text too.
            m_unused = static_cast<int>(chars);
            m_block.data_ptr().d->ref_.fetchAndAddRelaxed(m_unused);
            m_used = 0;
        }
        return reinterpret_cast<QChar*>(m_block.data_ptr().data() + m_used);
    }
    // The `n` characters written at Room, as a string sharing the block.
    QString Take(qsizetype n)
    {
        QString::DataPointer& block = m_block.data_ptr();
        char16_t* at = block.data() + m_used;
        at[n] = u'\0';
        m_used += n + 1;
        Q_ASSERT(m_unused > 0);
        --m_unused;
        return QString(QString::DataPointer(block.d, at, n));
    }

private:
    static constexpr qsizetype kBlockChars = 8192;

    void GiveBack()
    {
        if (m_unused > 0)
            m_block.data_ptr().d->ref_.fetchAndSubRelaxed(m_unused);
        m_unused = 0;
    }

    QString m_block;
    qsizetype m_used = 0;
    int m_unused = 0;   // references counted in the block but not handed to a text
};

// Lets go of the texts of items about to be read over, one atomic step per block rather than one per text: the
// strings are left null, and a block whose count reaches zero is freed.
class TextRelease {
public:
    TextRelease() = default;
    TextRelease(const TextRelease&) = delete;
    TextRelease& operator=(const TextRelease&) = delete;
    ~TextRelease() { Flush(); }

    void Drop(QString& text)
    {
        QString::DataPointer& dp = text.data_ptr();
        if (!dp.d) {
            text = QString();
            return;
        }
        std::size_t i = 0;
        while (i < m_nHeld && m_held[i].d != dp.d)
            ++i;
        if (i == m_nHeld) {
            if (m_nHeld == kHeld)
                Flush();
            i = m_nHeld++;
            m_held[i] = Held{dp.d, 0};
        }
        ++m_held[i].count;
        // A null string, its reference given back by Flush.
        dp.d = nullptr;
        dp.ptr = nullptr;
        dp.size = 0;
    }
    void Flush()
    {
        for (std::size_t i = 0; i < m_nHeld; ++i) {
            if (m_held[i].d->ref_.fetchAndSubOrdered(m_held[i].count) == m_held[i].count)
                QTypedArrayData<char16_t>::deallocate(m_held[i].d);
        }
        m_nHeld = 0;
    }

private:
    struct Held {
        QTypedArrayData<char16_t>* d;
        int count;
    };
    static constexpr std::size_t kHeld = 16;
    Held m_held[kHeld] = {};
    std::size_t m_nHeld = 0;
};

// The text of a string's bytes, its trailing white space dropped when `trim` is set. ASCII (nearly every text) goes
// into the blocks; other text is converted on its own.
QString MakeText(std::string_view bytes, TextBlocks& blocks, bool trim)
{
    auto n = static_cast<qsizetype>(bytes.size());
    if (!WidenAscii(bytes, blocks.Room(n))) {
        QString text = TextOf(bytes);
        if (trim)
            TrimTrailingSpace(text);
        return text;
    }
    while (trim && n > 0 && IsAsciiSpace(bytes[static_cast<std::size_t>(n - 1)]))
        --n;
    return blocks.Take(n);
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
    // The writer's own form first: 1..9 digits, '.', six digits.
    const std::size_t n = bytes.size();
    if (n >= i + 8 && n <= i + 16 && bytes[n - 7] == '.') {
        std::uint64_t digits = 0;
        unsigned bad = 0;
        for (std::size_t k = i; k < n; ++k) {
            if (k == n - 7)
                continue;
            const unsigned d = static_cast<unsigned char>(bytes[k]) - unsigned('0');
            bad |= d > 9 ? 1u : 0u;
            digits = digits * 10 + d;
        }
        if (!bad) {
            const double v = static_cast<double>(digits) / 1e6;
            return negative ? -v : v;
        }
    }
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

// The bytes before the first NUL among `n`, eight at a time: most strings are short, and a call to memchr for each
// cost more than the search.
std::size_t TextLength(const char* p, std::size_t n)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        const std::uint64_t zero = (w - kOnes) & ~w & kHighs;   // the lowest set bit marks the first zero byte
        if (zero)
            return i + static_cast<std::size_t>(std::countr_zero(zero)) / 8;
    }
    while (i < n && p[i] != 0)
        ++i;
    return i;
}

class Reader {
public:
    Reader(const char* at, const char* end) : m_p(at), m_end(end) {}
    qint64 Left() const { return m_end - m_p; }
    const char* At() const { return m_p; }
    const char* End() const { return m_end; }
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
        bytes = std::string_view(m_p, TextLength(m_p, static_cast<std::size_t>(n)));
        m_p += n;
        return true;
    }
    // Steps over `count` strings, with the checks of Bytes.
    bool SkipStrings(int count)
    {
        for (int k = 0; k < count; ++k) {
            std::int32_t n = 0;
            if (!Int(n) || n < 1 || n > CStudyListSnapshot::kMaxStringBytes || n > Left())
                return false;
            m_p += n;
        }
        return true;
    }
    bool SkipBytes(qint64 n)
    {
        if (Left() < n)
            return false;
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
    // A text kept in `blocks`.
    bool Text(QString& text, TextBlocks& blocks, bool trim = false)
    {
        std::string_view bytes;
        if (!Bytes(bytes))
            return false;
        text = MakeText(bytes, blocks, trim);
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

private:
    const char* m_p;
    const char* m_end;
};

// The fields of each record: a patient's strings; a study's strings and numbers, then its integers.
constexpr int kPatientStrings = 6;
constexpr int kStudyStrings = 11;
constexpr int kStudyIntegerBytes = 5 * 4;

// The local folder for a stored folder of ASCII bytes, made straight from them in one pass that also notes what the
// rules of ResolveSnapshotFolder look at (a folder with a '.' gets their full check); it gives what that function
// gives for the same text.
enum class StoredFolder { Joined, LeavesRoot, NotAscii };

StoredFolder JoinStoredFolder(std::string_view relative, const QString& trimmedRoot, TextBlocks& blocks,
                              QString& folder)
{
    const std::string_view rest = relative.substr(!relative.empty() && IsSeparator(relative.front()) ? 1 : 0);
    const qsizetype n = FolderLength(trimmedRoot, rest);
    QChar* const start = blocks.Room(n);
    QChar* const parts = start + (n - static_cast<qsizetype>(rest.size()));
    const auto* in = reinterpret_cast<const unsigned char*>(rest.data());
    const std::size_t size = rest.size();
    // Loops simple enough for the compiler to do many bytes at a time.
    unsigned char high = 0;
    for (std::size_t i = 0; i < size; ++i) {
        high |= in[i];
        parts[i] = QChar(char16_t(in[i] == '\\' ? '/' : in[i]));
    }
    if (high >= 0x80)
        return StoredFolder::NotAscii;
    const auto separator = [](unsigned char c) { return static_cast<unsigned char>(c == '\\' || c == '/'); };
    unsigned char colon = 0, dot = 0, twoSeparators = 0;
    for (std::size_t i = 0; i < size; ++i) {
        colon |= in[i] == ':';
        dot |= in[i] == '.';
    }
    for (std::size_t i = 1; i < size; ++i)
        twoSeparators |= separator(in[i]) & separator(in[i - 1]);
    // An empty part: nothing, a separator first or last, or two in a row.
    const bool emptyPart = size == 0 || separator(in[0]) || separator(in[size - 1]) || twoSeparators;
    if (emptyPart || colon || (dot && !HasOnlyPlainParts(rest)))
        return StoredFolder::LeavesRoot;
    std::copy(trimmedRoot.cbegin(), trimmedRoot.cend(), start);
    if (parts != start + trimmedRoot.size())
        start[trimmedRoot.size()] = u'/';
    folder = blocks.Take(n);
    return StoredFolder::Joined;
}

// The texts of one run of records: those its items held before, and the blocks of the new ones.
struct RunTexts {
    TextRelease release;
    TextBlocks blocks;
};

// An item is read over field by field, its texts let go first: a field added to the items must be set here too.
static_assert(sizeof(CPatientListItem) == sizeof(void*) + 8 * sizeof(QString) + 8 &&
              sizeof(CStudyListItem) == sizeof(void*) + 7 * sizeof(QString) + 4 * sizeof(double) + 5 * 4 + 4);

// Every field of `p` from the record at the reader; false on a field that does not read. A stored blank becomes
// empty again for the character set, the name and the birth date; ID, sex and ethnic group keep theirs.
bool ReadPatient(Reader& r, CPatientListItem& p, RunTexts& t)
{
    for (QString* text : {&p.m_szDisplayName, &p.m_szCharacterSet, &p.m_szPatientName, &p.m_szPatientID,
                          &p.m_szBirthDate, &p.m_szSex, &p.m_szEthnicGroup, &p.m_szKey})
        t.release.Drop(*text);
    p.m_nMasterIndex = 0;
    if (!r.Text(p.m_szCharacterSet, t.blocks, true) || !r.Text(p.m_szPatientName, t.blocks, true) ||
        !r.Text(p.m_szPatientID, t.blocks) || !r.Text(p.m_szBirthDate, t.blocks, true) ||
        !r.Text(p.m_szSex, t.blocks) || !r.Text(p.m_szEthnicGroup, t.blocks))
        return false;
    const qsizetype n = KeyLength(p.m_szPatientID, p.m_szBirthDate, p.m_szPatientName);
    char16_t high = 0;
    PutKey(t.blocks.Room(n), p.m_szPatientID, p.m_szBirthDate, p.m_szPatientName, high);
    p.m_szKey = high ? MakePatientKey(p.m_szPatientID, p.m_szBirthDate, p.m_szPatientName) : t.blocks.Take(n);
    return true;
}

enum class StudyRead { Damaged, Kept, LeavesRoot };

// Every field of `s` from the record at the reader, the folder joined to `trimmedRoot` (a study whose folder leaves
// the root keeps a null one). `relative` gets the stored folder.
StudyRead ReadStudy(Reader& r, CStudyListItem& s, RunTexts& t, const QString& trimmedRoot, std::string_view& relative)
{
    for (QString* text : {&s.m_szPatientKey, &s.m_szFileType, &s.m_szStudyTime, &s.m_szStudyDate, &s.m_szOrientation,
                          &s.m_szExposureTime, &s.m_szFolder})
        t.release.Drop(*text);
    if (!r.Text(s.m_szPatientKey, t.blocks) || !r.Text(s.m_szFileType, t.blocks) ||
        !r.Text(s.m_szStudyTime, t.blocks) || !r.Text(s.m_szStudyDate, t.blocks) ||
        !r.Text(s.m_szOrientation, t.blocks) || !r.Number(s.m_dFOV) || !r.Number(s.m_dVoxelSize) ||
        !r.Number(s.m_dKV) || !r.Number(s.m_dMA) || !r.Text(s.m_szExposureTime, t.blocks) || !r.Bytes(relative) ||
        !r.Int(s.m_nDataType) || !r.Int(s.m_nState) || !r.Int(s.m_nPACSStatus) || !r.Int(s.m_bBRX) ||
        !r.Int(s.m_bRotated))
        return StudyRead::Damaged;
    switch (JoinStoredFolder(relative, trimmedRoot, t.blocks, s.m_szFolder)) {
    case StoredFolder::Joined:
        return StudyRead::Kept;
    case StoredFolder::LeavesRoot:
        return StudyRead::LeavesRoot;
    case StoredFolder::NotAscii:
        break;
    }
    return ResolveSnapshotFolder(trimmedRoot, TextOf(relative), s.m_szFolder) ? StudyRead::Kept : StudyRead::LeavesRoot;
}

// What building one run of records found: a field that did not read, and the studies whose folders leave the root.
struct RunResult {
    bool damaged = false;
    std::vector<std::pair<std::int32_t, std::string_view>> leaving;
};

// Temporary files of a save ("<target>.XXXXXX") are held locked while they are written. One left by a writer that
// died (older than a whole pass of the master may take, and no longer locked) is removed by the next save.
constexpr qint64 kStaleTempSeconds = CImageRootDatabase::kPassTimeLimitMs / 1000;

bool IsSaveTempName(std::string_view name, std::string_view target)
{
    if (name.size() != target.size() + 7 || name.substr(0, target.size()) != target || name[target.size()] != '.')
        return false;
    return std::all_of(name.begin() + std::ptrdiff_t(target.size()) + 1, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void RemoveStaleSaveTemps(const QString& target)
{
    QString folder, name;
    if (!vx::SplitLastName(target, folder, name))
        return;
    // The server-status folder is reached without following a link; nothing in it is followed either. A link or a
    // pipe of such a name is no file of ours in writing: it goes too, itself and not what it names.
    const std::string targetName = QFile::encodeName(name).toStdString();
    const auto isTemp = [&](const QString& entry) {
        return IsSaveTempName(QFile::encodeName(entry).toStdString(), targetName);
    };
    vx::RemoveStaleFiles(
        folder, isTemp, kStaleTempSeconds, vx::UnknownHolder::Keep,
        [](const QString& path) { LogInfo(u"CStudyListSnapshot::Save removed the unfinished %s", path); });
}

} // namespace

QString GetSnapshotFileName()
{
    return vx::Format(u"QuickDB%d.bin", CStudyListSnapshot::kVersion);
}

QString MakePatientKey(const QString& patientId, const QString& birthDate, const QString& personName)
{
    // Made for every patient of every load: ASCII letters are lowered while copying, and only a key with other
    // characters goes through the full case mapping.
    QString key(KeyLength(patientId, birthDate, personName), Qt::Uninitialized);
    char16_t high = 0;
    PutKey(key.data(), patientId, birthDate, personName, high);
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

void SetSnapshotLoadFault(SnapshotLoadFault fault)
{
    std::lock_guard<std::mutex> lock(g_loadFaultMutex);
    g_loadFault = std::move(fault);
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

    // Other access to the target (a reader, another writer) holds a lock on it: meeting one is a sharing violation.
    // Opened without waiting and never through a link: something other than a file at the target (a pipe, a link)
    // must not hold the save up, and is replaced by the new snapshot.
    Close();
    m_fd = vx::OpenFileIn(target, O_RDONLY | O_NONBLOCK);
    // The read-only attribute is honoured on save only.
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        Close();
        return Failed;
    }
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

    // A temporary file beside the target ("<target>.XXXXXX"), renamed over it when complete; locked while it is
    // written. The program's writer of shared folders makes it and tells of a link or pipe it replaces.
    RemoveStaleSaveTemps(target);
    vx::ReplacingFile file(target, false);
    bool written = file.Open();
    if (written) {
        ::flock(file.Handle(), LOCK_EX | LOCK_NB);
        // Readable by every workstation whatever the umask; below a shared root also writable by every user who may
        // write the root, so that the next master (of another user) can keep it as ".old".
        mode_t access = 0644;
        vx::SharedAccessFor(target, false, access);
        written = WriteAll(file.Handle(), w.Data()) && ::fchmod(file.Handle(), access) == 0;
        if (!written)
            file.SetFailed();
        written = file.Commit() && written;
    }
    if (!written) {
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
    m_bUnreadable = false;
    m_bMissing = false;
    if (!patients || !studies)
        return Failed;

    // An error of the system says nothing about the file's contents: only a file read to its end can be damaged.
    const SnapshotLoadFault fault = CurrentLoadFault();
    const auto injected = [&](SnapshotLoadStep step) {
        const int error = fault ? fault(step, m_szPath) : 0;
        if (error != 0)
            errno = error;
        return error != 0;
    };
    const auto unreadable = [&](const char16_t* what, int error) {
        Close();
        m_bUnreadable = true;
        LogWarning(u"CStudyListSnapshot::Load %s: %s failed (%s); tried again later", m_szPath, QString::fromUtf16(what),
                   QString::fromLocal8Bit(std::strerror(error)));
        return Failed;
    };

    // Opened without waiting, so that a pipe in the file's place is refused below instead of holding the load up; a
    // file reads as it would otherwise.
    Close();
    if (!injected(SnapshotLoadStep::Open))
        m_fd = ::open(QFile::encodeName(m_szPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (m_fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            m_bMissing = true;
            return Failed;
        }
        if (error == ELOOP) {
            // A link in the snapshot's place is never read: it is no snapshot (the master writes one over it).
            LogWarning(u"CStudyListSnapshot::Load %s is a link, not a file; refused", m_szPath);
            return Failed;
        }
        return unreadable(u"open", error);
    }
    if (injected(SnapshotLoadStep::Lock) || ::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            Close();
            return SharingViolation;
        }
        return unreadable(u"lock", error);
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return unreadable(u"status", errno);
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxSnapshotBytes) {
        Close();
        LogWarning(u"CStudyListSnapshot::Load %s is not a file or larger than a snapshot can be; refused", m_szPath);
        return Failed;
    }

    // The file is read in chunks while the first pass below walks what has come; the header comes from the first
    // chunk. Every field is checked against what was read.
    const qint64 size = st.st_size;
    QByteArray data;
    data.resize(static_cast<qsizetype>(size));
    qint64 got = 0;
    int readError = 0;   // written under the reading lock, looked at once the reading is over
    const auto readUpTo = [&](qint64 want) {
        while (got < want) {
            const ssize_t n = injected(SnapshotLoadStep::Read)
                                  ? -1
                                  : ::read(m_fd, data.data() + got, static_cast<size_t>(want - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readError = errno;
            if (n <= 0)
                return false;   // the end of the file, sooner than its size said, or a read error
            got += n;
        }
        return true;
    };
    bool complete = !readUpTo(std::min(size, kFirstChunk)) || got == size;
    if (complete)
        Close();

    auto damaged = [&] {
        Close();
        if (readError != 0) {
            // What was read is not the file: nothing of it is kept.
            patients->clear();
            studies->clear();
            return unreadable(u"read", readError);
        }
        patients->clear();
        studies->clear();
        m_bEmptied = true;
        LogWarning(u"CStudyListSnapshot::Load %s is damaged", m_szPath);
        return Failed;
    };

    Reader r(data.constData(), data.constData() + got);
    if (r.Left() < kTitleSize)
        return damaged();
    if (std::memcmp(r.At(), kTitle, kTitleSize) != 0) {
        Close();
        return Failed;
    }
    r.SkipBytes(kTitleSize);
    std::int32_t version = 0;
    if (!r.Int(version))
        return damaged();
    if (version != kVersion) {
        Close();
        return Failed;
    }

    StudyListSnapshotHeader header;
    std::int32_t nPatients = 0, nStudies = 0;
    if (!r.Int(header.nFoldersTotal) || !r.Int(header.nFoldersDone) || !r.Int(header.nFoldersFailed) ||
        !r.Int(header.nSecondsLeft) || !r.Int(header.nSlaves) || !r.Text(header.szMaster) || !r.Int(nPatients) ||
        !r.Int(nStudies))
        return damaged();
    m_header = header;
    const qint64 left = (complete ? got : size) - (r.At() - data.constData());
    if (nPatients < 0 || nStudies < 0 ||
        qint64(nPatients) * kMinPatientRecord + qint64(nStudies) * kMinStudyRecord > left)
        return damaged();

    // A first pass steps over every record by its lengths alone, so that the whole file is checked, and notes where
    // each run of records starts. The runs are built on the pool's threads while it goes on, each run once the pass
    // has gone past it, straight into its own items; the texts the items held before are let go there too.
    const int perRun = std::max(1, m_nRecordsPerRun);
    const int patientRuns = static_cast<int>((qint64(nPatients) + perRun - 1) / perRun);
    const int runs = patientRuns + static_cast<int>((qint64(nStudies) + perRun - 1) / perRun);
    std::vector<const char*> runStart(static_cast<size_t>(runs));
    std::vector<RunResult> results(static_cast<size_t>(runs));
    // Bytes read so far, twice over, plus one once the reading is over. Whoever needs the next chunk reads it: the
    // first pass when it has caught up with the reading, or a part of its own that reads ahead.
    std::atomic<qint64> arrived{got * 2 + (complete ? 1 : 0)};
    std::mutex reading;
    const auto readChunk = [&] {
        std::lock_guard<std::mutex> lock(reading);
        if (complete)
            return;
        complete = !readUpTo(std::min(size, got + kChunk)) || got == size;
        if (complete)
            Close();
        arrived.store(got * 2 + (complete ? 1 : 0), std::memory_order_release);
    };
    std::atomic<int> walked{0};   // runs the first pass has gone past; `runs` + 1 when it met damage
    std::atomic<int> nextRun{0};
    bool walkDamaged = false;
    const auto walk = [&] {
        // A reader and a flag of its own, kept in registers: the step from one length to the next is the whole cost.
        qint64 seen = arrived.load(std::memory_order_acquire);
        Reader w(r.At(), data.constData() + seen / 2);
        bool bad = false;
        int run = 0;
        // A record that does not fit in what has come is walked again once more has come.
        const auto step = [&](const auto& skip) {
            const char* at = w.At();
            while (!skip(w)) {
                seen = arrived.load(std::memory_order_acquire);
                if (seen % 2 == 0) {
                    readChunk();
                    seen = arrived.load(std::memory_order_acquire);
                }
                if (data.constData() + seen / 2 == w.End())
                    return false;   // nothing more will come
                w = Reader(at, data.constData() + seen / 2);
            }
            return true;
        };
        const auto note = [&] {
            runStart[static_cast<size_t>(run)] = w.At();
            walked.store(run++, std::memory_order_release);
            walked.notify_all();
        };
        for (std::int32_t i = 0; i < nPatients && !bad; ++i) {
            if (i % perRun == 0)
                note();
            bad = !step([](Reader& x) { return x.SkipStrings(kPatientStrings); });
        }
        for (std::int32_t i = 0; i < nStudies && !bad; ++i) {
            if (i % perRun == 0)
                note();
            bad = !step([](Reader& x) { return x.SkipStrings(kStudyStrings) && x.SkipBytes(kStudyIntegerBytes); });
        }
        walkDamaged = bad;
        walked.store(bad ? runs + 1 : runs, std::memory_order_release);
        walked.notify_all();
    };

    patients->resize(static_cast<size_t>(nPatients));
    studies->resize(static_cast<size_t>(nStudies));
    const QString root = TrimmedRoot(m_szImageRoot);
    const char* const end = data.constData() + size;   // the runs were checked against what was read
    const auto build = [&](int run) {
        // The result is written once at the end: the results of neighbouring runs share cache lines.
        RunResult result;
        Reader rr(runStart[static_cast<size_t>(run)], end);
        RunTexts t;
        std::string_view relative;
        const bool ofStudies = run >= patientRuns;
        const std::int32_t first = (ofStudies ? run - patientRuns : run) * perRun;
        const std::int32_t last = std::min(first + perRun, ofStudies ? nStudies : nPatients);
        for (std::int32_t i = first; i < last && !result.damaged; ++i) {
            if (!ofStudies) {
                result.damaged = !ReadPatient(rr, (*patients)[static_cast<size_t>(i)], t);
                continue;
            }
            const StudyRead read = ReadStudy(rr, (*studies)[static_cast<size_t>(i)], t, root, relative);
            result.damaged = read == StudyRead::Damaged;
            if (read == StudyRead::LeavesRoot)
                result.leaving.emplace_back(i, relative);
        }
        results[static_cast<size_t>(run)] = std::move(result);
    };
    vx::WorkerPool& pool = m_pPool ? *m_pPool : vx::WorkerPool::Shared();
    try {
        // The parts are handed out in order, so the first pass (part 0) is always under way while the other parts
        // wait for their runs; part 1 reads ahead of it.
        pool.Run(std::max(2, std::min(runs + 1, pool.Threads())), [&](int part) {
            if (part == 0) {
                walk();
            } else if (part == 1) {
                while (arrived.load(std::memory_order_acquire) % 2 == 0)
                    readChunk();
            }
            for (int run = nextRun.fetch_add(1); run < runs; run = nextRun.fetch_add(1)) {
                int done = walked.load(std::memory_order_acquire);
                while (done <= run) {
                    walked.wait(done, std::memory_order_acquire);
                    done = walked.load(std::memory_order_acquire);
                }
                if (done > runs)
                    return;   // damage found: the arrays are emptied
                build(run);
            }
        });
    } catch (...) {
        patients->clear();
        studies->clear();
        m_bEmptied = true;
        throw;
    }
    if (walkDamaged)
        return damaged();

    // Studies whose folders leave the root are logged and dropped, in the file's order.
    std::vector<bool> drop;
    for (const RunResult& result : results) {
        if (result.damaged)
            return damaged();
        for (const auto& [index, folder] : result.leaving) {
            LogWarning(u"CStudyListSnapshot::Load study folder %s leaves the image root; the study is left out",
                       TextOf(folder).left(260));
            drop.resize(static_cast<size_t>(nStudies));
            drop[static_cast<size_t>(index)] = true;
        }
    }
    if (!drop.empty()) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < studies->size(); ++i) {
            if (drop[i])
                continue;
            if (kept != i)
                (*studies)[kept] = std::move((*studies)[i]);
            ++kept;
        }
        studies->resize(kept);
    }
    LogInfo(u"Snapshot Load finished (%d ms)", static_cast<int>(GetTickCount() - start));
    return Ok;
}
