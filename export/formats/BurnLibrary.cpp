// The burning library over libisofs (the disc's file system, built from the inserted files and folders) and libburn
// (writing it to a drive, or to a file through libburn's "stdio:" pseudo-drive).
#include "export/formats/BurnLibrary.h"

#include "core/KORLog.h"
#include "platform/Places.h"

#include <libisofs/libisofs.h>
#include <libburn/libburn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace burn;
// libisofs and libburn name the same C structure; in C++ libburn's lives in its namespace.
using BurnSource = burn::burn_source;

namespace {

// Error codes of this library (libisofs' own negative codes are passed on as they are).
constexpr int kErrNone = 0;
// Positive codes, so they cannot collide with the negative libisofs codes that share m_errCode.
constexpr int kErrNoDevice = 1;
constexpr int kErrBusy = 2;
constexpr int kErrNoMedium = 3;
constexpr int kErrNothingInserted = 4;
constexpr int kErrInsert = 5;
constexpr int kErrImage = 6;
constexpr int kErrDrive = 7;
constexpr int kErrWrite = 8;
constexpr int kErrNotErasable = 9;
constexpr int kErrImageFile = 10;

std::mutex g_initMutex;
bool g_initialised = false;

// libburn and libisofs are process-wide; they are set up once and stay for the run. Their messages are queued for
// this library to read instead of being printed.
bool InitialiseLibraries(QString& failure)
{
    // Held through the whole set-up, so a second library created meanwhile waits for the outcome.
    // The flag is set only after both libraries succeed, so a failed attempt is repeated by the
    // next caller.
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_initialised)
        return true;
    if (!burn_initialize()) {
        failure = QStringLiteral("libburn could not be initialised");
        return false;
    }
    const int isoResult = iso_init();
    if (isoResult < 0) {
        failure = QStringLiteral("libisofs could not be initialised (%1)").arg(isoResult);
        return false;
    }
    char never[] = "NEVER";
    char all[] = "ALL";
    char prefix[] = "libburn: ";
    // The first severity is the threshold for queueing, the second for printing. libburn queues
    // everything and prints nothing; libisofs does neither, and its failures are read from return
    // codes through IsoErrorText.
    burn_msgs_set_severities(all, never, prefix);
    iso_set_msgs_severities(never, never, prefix);
    g_initialised = true;
    return true;
}

// The most severe message libburn queued since the last call, as text; empty when none.
QString TakeLibburnMessages()
{
    // Reading empties the queue. Callers therefore also use this before an operation to drop older
    // messages, so that what they read afterwards belongs to that operation.
    QString worst;
    int worstRank = -1;
    for (;;) {
        int code = 0;
        int osErrno = 0;
        char text[BURN_MSGS_MESSAGE_LEN] = {};
        char severity[80] = {};
        char minimum[] = "ALL";
        if (burn_msgs_obtain(minimum, &code, text, &osErrno, severity) <= 0)
            break;
        int rank = 0;
        if (std::strcmp(severity, "SORRY") == 0)
            rank = 1;
        else if (std::strcmp(severity, "FAILURE") == 0 || std::strcmp(severity, "FATAL") == 0
                 || std::strcmp(severity, "ABORT") == 0)
            rank = 2;
        else if (std::strcmp(severity, "WARNING") != 0)
            continue;
        // Among equal ranks the later message wins: WARNING, SORRY A, SORRY B, WARNING yields B.
        // Severities below WARNING were skipped above.
        if (rank >= worstRank) {
            worstRank = rank;
            worst = QString::fromLocal8Bit(text).trimmed();
            if (osErrno != 0)
                worst += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(osErrno)));
        }
    }
    return worst;
}

QString IsoErrorText(int code)
{
    return QString::fromLocal8Bit(iso_error_to_msg(code));
}

// libburn counts speeds in units of 1000 bytes per second, the dialog in KB of 1024.
int KiloBytesOfBurnSpeed(int speed) { return speed <= 0 ? 0 : static_cast<int>(std::int64_t(speed) * 1000 / 1024); }
// The 64-bit product avoids overflow for large speeds. Both conversions round down, so a round
// trip can lose one: 10800 KB becomes 11059, which converts back to 10799. Zero and negative
// values become 0, which libburn takes as the fastest speed.
int BurnSpeedOfKiloBytes(int kb) { return kb <= 0 ? 0 : static_cast<int>(std::int64_t(kb) * 1024 / 1000); }

// A source in front of the image's source that counts what the drive took and can be told to fail after a limit.
struct CountingSource {
    // Holds the one reference to the image's source that Wrap took over; Free drops it.
    BurnSource* inner = nullptr;
    std::int64_t failAfterBytes = -1;
    // Atomic because the reads happen on a thread of libburn's while Burn looks at the total from
    // its own.
    std::atomic<std::int64_t> bytes{0};

    static int Read(BurnSource* self, unsigned char* buffer, int size)
    {
        auto* me = static_cast<CountingSource*>(self->data);
        // Tests the requested size before reading, so the limit is never passed: with a limit of
        // 4096 and requests of 2048, two succeed and the third fails.
        if (me->failAfterBytes >= 0 && me->bytes.load() + size > me->failAfterBytes)
            return -1;
        const int got = me->inner->read_xt ? me->inner->read_xt(me->inner, buffer, size)
                                           : me->inner->read(me->inner, buffer, size);
        if (got > 0)
            me->bytes += got;
        return got;
    }
    static off_t Size(BurnSource* self) { return static_cast<CountingSource*>(self->data)->inner->get_size(
                                               static_cast<CountingSource*>(self->data)->inner); }
    static int SetSize(BurnSource* self, off_t size)
    {
        auto* me = static_cast<CountingSource*>(self->data);
        return me->inner->set_size ? me->inner->set_size(me->inner, size) : 1;
    }
    static int Cancel(BurnSource* self)
    {
        auto* me = static_cast<CountingSource*>(self->data);
        // The cancel member exists only from structure version 1 on, so the version is tested
        // before the pointer is read.
        if (me->inner->version >= 1 && me->inner->cancel)
            return me->inner->cancel(me->inner);
        return 1;
    }
    // Runs when the last reference to the wrapper goes. It deletes the counter too, so the pointer
    // handed out by Wrap is valid only as long as the wrapper is.
    static void Free(BurnSource* self)
    {
        auto* me = static_cast<CountingSource*>(self->data);
        burn_source_free(me->inner);
        delete me;
    }

    // Takes over the caller's reference to inner and returns a wrapper with one reference of its
    // own. The caller frees only the wrapper from then on.
    static BurnSource* Wrap(BurnSource* inner, std::int64_t failAfterBytes, CountingSource** counter)
    {
        auto* me = new CountingSource;
        me->inner = inner;
        me->failAfterBytes = failAfterBytes;
        // Must come from the C allocator, because burn_source_free releases the structure with
        // free().
        auto* src = static_cast<BurnSource*>(std::calloc(1, sizeof(BurnSource)));
        src->refcount = 1;
        // A null read makes libburn call read_xt instead, which is why version is set to 1 below.
        src->read = nullptr;
        src->read_sub = nullptr;
        src->get_size = &Size;
        src->set_size = &SetSize;
        src->free_data = &Free;
        src->next = nullptr;
        src->data = me;
        src->version = 1;
        src->read_xt = &Read;
        src->cancel = &Cancel;
        *counter = me;
        return src;
    }
};

// The name is what device lists and error texts show; the address is what GrabSelected hands to
// libburn.
struct RealDrive {
    QString name;
    QByteArray address;
};

// Device indices 0 .. n - 1 are the scanned writers and index n is the image file. Calls that use
// the drive take m_driveMutex, mostly with try_to_lock, so they report busy or fall back during a
// burn instead of waiting for its end. Errors have their own mutex, so they can be set and read
// while a burn holds the drive.
class CLibburnBurnLibrary final : public IBurnLibrary {
public:
    explicit CLibburnBurnLibrary(const BurnLibraryOptions& options) : m_options(options)
    {
        QString failure;
        m_ready = InitialiseLibraries(failure);
        if (!m_ready) {
            SetError(kErrDrive, failure);
            return;
        }
        if (options.scanDrives)
            ScanDrives();
        m_imageFile = QDir(vx::Places::HomeFolder()).filePath(QStringLiteral("VexaLumora Data CD.iso"));
        // One past the last real drive, which is the image file. No writer is grabbed until one
        // has been selected and used.
        m_selected = static_cast<int>(m_drives.size());
    }

    ~CLibburnBurnLibrary() override
    {
        // A burn or an erase of this library ends before the library goes.
        std::lock_guard<std::mutex> wait(m_driveMutex);
        ReleaseGrabbed();
    }

    QString GetVer() override
    {
        int major = 0, minor = 0, micro = 0;
        burn_version(&major, &minor, &micro);
        int isoMajor = 0, isoMinor = 0, isoMicro = 0;
        iso_lib_version(&isoMajor, &isoMinor, &isoMicro);
        return QStringLiteral("libburn %1.%2.%3, libisofs %4.%5.%6")
            .arg(major).arg(minor).arg(micro).arg(isoMajor).arg(isoMinor).arg(isoMicro);
    }

    unsigned char GetDeviceCount() override
    {
        // One more than the real drives, for the image file. Capped because the count is returned
        // in an unsigned char, where 256 would become 0.
        return static_cast<unsigned char>(std::min<std::size_t>(m_drives.size() + 1, 255));
    }

    QString GetDeviceName(int index) override
    {
        if (index >= 0 && index < static_cast<int>(m_drives.size()))
            return m_drives[static_cast<std::size_t>(index)].name;
        if (index == static_cast<int>(m_drives.size()))
            return BurnImageDeviceName();
        return {};
    }

    int SelectDevice(int index) override
    {
        // SetError returns nothing; the comma expression makes the statement return 0 after
        // storing the error. The same form is used throughout the class.
        if (index < 0 || index >= GetDeviceCount())
            return SetError(kErrNoDevice, QStringLiteral("No such device")), 0;
        std::unique_lock<std::mutex> lock(m_driveMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return SetError(kErrBusy, QStringLiteral("The drive is busy")), 0;
        if (index == m_selected)
            return 1;
        // The old drive is let go before the index changes, and the speed and free space go with
        // it because they described that drive and its medium.
        ReleaseGrabbed();
        m_selected = index;
        m_speedKBs = 0;
        m_lastFreeKB = 0;
        return 1;
    }

    int GetMaxSpeed() override
    {
        // A result of 0 stands for no known speed: the drive is busy, cannot be grabbed, or is the
        // image file.
        std::unique_lock<std::mutex> lock(m_driveMutex, std::try_to_lock);
        if (!lock.owns_lock() || IsImageDevice())
            return 0;
        burn_drive* drive = GrabSelected();
        return drive ? KiloBytesOfBurnSpeed(burn_drive_get_write_speed(drive)) : 0;
    }

    void OverrideDriveSpeed(int* speedKBs) override
    {
        // Only stored here. Burn applies it when writing to a real drive and ignores it for an
        // image file.
        if (speedKBs)
            m_speedKBs = *speedKBs;
    }

    void GetFreeSpace_(std::int64_t* freeKB, std::int64_t* capacityKB) override
    {
        std::unique_lock<std::mutex> lock(m_driveMutex, std::try_to_lock);
        // While a burn or erase holds the drive, the figures of the last measurement are returned
        // instead of waiting.
        if (lock.owns_lock())
            MeasureFreeSpace();
        if (freeKB)
            *freeKB = m_lastFreeKB;
        if (capacityKB)
            *capacityKB = m_lastCapacityKB;
    }

    int TestUntRready() override
    {
        std::unique_lock<std::mutex> lock(m_driveMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return SetError(kErrBusy, QStringLiteral("The drive is busy")), 0;
        if (IsImageDevice()) {
            // The folder is what matters, since both the temporary file and the final rename need
            // write access to it. The image itself need not exist yet.
            const QString folder = QFileInfo(m_imageFile).absolutePath();
            if (!QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
                return SetError(kErrImageFile, QStringLiteral("The folder %1 cannot be written").arg(folder)), 0;
            return 1;
        }
        burn_drive* drive = GrabSelected();
        if (!drive)
            return 0;
        const burn_disc_status status = burn_disc_get_status(drive);
        if (status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE)
            return 1;
        if (status == BURN_DISC_EMPTY)
            return SetError(kErrNoMedium, QStringLiteral("No medium in %1").arg(SelectedName())), 0;
        return SetError(kErrNoMedium, QStringLiteral("The medium in %1 cannot be written").arg(SelectedName())), 0;
    }

    int IsBurner() override
    {
        if (IsImageDevice())
            return 1;
        if (m_selected < 0 || m_selected >= static_cast<int>(m_drives.size()))
            return 0;
        // ScanDrives keeps only devices that can write, so a valid index is enough.
        return 1;
    }

    int IsErasable() override
    {
        if (IsImageDevice())
            return 0;
        std::unique_lock<std::mutex> lock(m_driveMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return 0;
        burn_drive* drive = GrabSelected();
        return drive && burn_disc_erasable(drive) ? 1 : 0;
    }

    int EraseDisc(int quick) override
    {
        if (IsImageDevice())
            return SetError(kErrNotErasable, QStringLiteral("An image file cannot be erased")), 0;
        std::unique_lock<std::mutex> lock(m_driveMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return SetError(kErrBusy, QStringLiteral("The drive is busy")), 0;
        burn_drive* drive = GrabSelected();
        if (!drive)
            return 0;
        if (!burn_disc_erasable(drive))
            return SetError(kErrNotErasable, QStringLiteral("The medium in %1 cannot be erased").arg(SelectedName())),
                   0;
        m_busy = true;
        // Drops older messages, so that a reason read after a failure comes from this erase.
        TakeLibburnMessages();
        // Returns at once while a libburn thread does the work; WaitIdle blocks until that thread
        // is done, and only then does burn_drive_wrote_well have a result.
        burn_disc_erase(drive, quick ? 1 : 0);
        WaitIdle(drive, {});
        m_busy = false;
        if (!burn_drive_wrote_well(drive)) {
            const QString reason = TakeLibburnMessages();
            return SetError(kErrWrite, QStringLiteral("%1: %2").arg(SelectedName(), reason.isEmpty()
                                                                             ? QStringLiteral("erasing failed")
                                                                             : reason)),
                   0;
        }
        return 1;
    }

    // Paths are only recorded here and first looked at by BuildImage, which tells files from
    // folders itself. That is why both calls share one list.
    void InsertFile(const QString& path) override { m_inserted.push_back(path); }
    void InsertDir(const QString& path) override { m_inserted.push_back(path); }
    void SetTempLocation(const QString& folder) override { m_tempLocation = folder; }
    void SetVolumeID(const QString& label) override { m_volumeId = label; }

    int BurnData(const BurnProgressFn& progress) override
    {
        std::unique_lock<std::mutex> lock(m_driveMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return SetError(kErrBusy, QStringLiteral("The drive is busy")), 0;
        m_busy = true;
        std::vector<QString> inserted;
        // Empties the list whatever the burn's outcome, so a retry must insert its paths again. A
        // call turned away as busy returns earlier and keeps them.
        inserted.swap(m_inserted);
        const int result = Burn(inserted, progress);
        m_busy = false;
        return result;
    }

    int GetErrCode() override
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_errCode;
    }
    QString GetErrDecription() override
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_errText;
    }

    // Needs no lock: the index is atomic and the drive list is filled only in the constructor.
    bool IsImageDevice() override { return m_selected == static_cast<int>(m_drives.size()); }
    void SetImageFile(const QString& path) override
    {
        // Waits for a running burn or erase, so the path cannot change while Burn is using it.
        std::lock_guard<std::mutex> lock(m_driveMutex);
        m_imageFile = path;
    }
    QString ImageFile() override { return m_imageFile; }
    bool IsBusy() override { return m_busy; }

private:
    void SetError(int code, const QString& text)
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errCode = code;
        m_errText = text;
    }

    QString SelectedName() { return GetDeviceName(m_selected); }

    void ScanDrives()
    {
        burn_drive_info* infos = nullptr;
        unsigned int count = 0;
        // The scan runs on a worker of libburn's: it is asked again until it has ended.
        int scanned = 0;
        while ((scanned = burn_drive_scan(&infos, &count)) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (scanned < 0 || !infos)
            return;
        for (unsigned int i = 0; i < count; ++i) {
            char address[BURN_DRIVE_ADR_LEN] = {};
            if (burn_drive_get_adr(&infos[i], address) <= 0)
                continue;
            if (!(infos[i].write_cdr || infos[i].write_cdrw || infos[i].write_dvdr || infos[i].write_dvdram))
                continue;  // a reader only
            RealDrive drive;
            drive.address = address;
            drive.name = QStringLiteral("%1 %2 (%3)")
                             .arg(QString::fromLatin1(infos[i].vendor).trimmed(),
                                  QString::fromLatin1(infos[i].product).trimmed(), QString::fromLocal8Bit(address));
            m_drives.push_back(drive);
        }
        // Names and addresses were copied into m_drives above, so libburn's list can go. The
        // drives are grabbed again by address when needed.
        burn_drive_info_free(infos);
        TakeLibburnMessages();
    }

    // The selected real drive, grabbed on first use and kept until another device is selected. Called with the drive
    // mutex held.
    burn_drive* GrabSelected()
    {
        if (IsImageDevice() || m_selected < 0 || m_selected >= static_cast<int>(m_drives.size())) {
            SetError(kErrNoDevice, QStringLiteral("No CD/DVD writer selected"));
            return nullptr;
        }
        // Reusing the grabbed drive spares a new scan for every query.
        if (m_grabbed)
            return m_grabbed[0].drive;
        // libburn takes a non-const char pointer, so it gets a copy instead of the stored address.
        QByteArray address = m_drives[static_cast<std::size_t>(m_selected)].address;
        if (burn_drive_scan_and_grab(&m_grabbed, address.data(), 1) <= 0 || !m_grabbed) {
            m_grabbed = nullptr;
            const QString reason = TakeLibburnMessages();
            SetError(kErrDrive, QStringLiteral("%1 cannot be used: %2").arg(SelectedName(), reason));
            return nullptr;
        }
        return m_grabbed[0].drive;
    }

    void ReleaseGrabbed()
    {
        if (!m_grabbed)
            return;
        // The drive is released before the info array that holds its pointer is freed; 0 leaves
        // the tray closed. Clearing m_grabbed then makes a second call, such as the destructor's,
        // do nothing.
        burn_drive_release(m_grabbed[0].drive, 0);
        burn_drive_info_free(m_grabbed);
        m_grabbed = nullptr;
    }

    void MeasureFreeSpace()
    {
        // Zeroed first, so each early return below reports no space instead of the previous
        // medium's figures.
        m_lastFreeKB = 0;
        m_lastCapacityKB = 0;
        if (IsImageDevice()) {
            std::error_code error;
            // The overload with an error code does not throw, so a folder that cannot be queried
            // simply leaves both figures at 0.
            const std::filesystem::space_info space = std::filesystem::space(
                QFile::encodeName(QFileInfo(m_imageFile).absolutePath()).toStdString(), error);
            if (!error) {
                m_lastFreeKB = static_cast<std::int64_t>(space.available / 1024);
                m_lastCapacityKB = static_cast<std::int64_t>(space.capacity / 1024);
            }
            return;
        }
        burn_drive* drive = GrabSelected();
        if (!drive)
            return;
        const burn_disc_status status = burn_disc_get_status(drive);
        if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE)
            return;
        burn_write_opts* opts = burn_write_opts_new(drive);
        const off_t bytes = burn_disc_available_space(drive, opts);
        burn_write_opts_free(opts);
        // For a disc both figures are the space still writable, so on an appendable medium the
        // capacity excludes what is already recorded.
        m_lastFreeKB = bytes > 0 ? static_cast<std::int64_t>(bytes / 1024) : 0;
        m_lastCapacityKB = m_lastFreeKB;
    }

    // Waits until the drive has ended its job, reporting (written, total) in KB from its progress.
    static void WaitIdle(burn_drive* drive, const std::function<void(const burn_progress&, burn_drive_status)>& tick)
    {
        burn_progress progress{};
        // A job that has just been started first reports SPAWNING. This short wait passes that
        // stage before the regular polling begins.
        while (burn_drive_get_status(drive, nullptr) == BURN_DRIVE_SPAWNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (;;) {
            const burn_drive_status status = burn_drive_get_status(drive, &progress);
            if (status == BURN_DRIVE_IDLE)
                break;
            // An erase passes an empty function and gets no ticks. Ticks run on the calling
            // thread, about every 50 ms, so a short stage can pass unseen.
            if (tick)
                tick(progress, status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Builds the disc's file system from the inserted paths; null with the error set.
    IsoImage* BuildImage(const std::vector<QString>& inserted)
    {
        if (inserted.empty()) {
            SetError(kErrNothingInserted, QStringLiteral("Nothing to write"));
            return nullptr;
        }
        IsoImage* image = nullptr;
        const QByteArray label = m_volumeId.toUtf8();
        int result = iso_image_new(label.constData(), &image);
        if (result < 0) {
            SetError(result, IsoErrorText(result));
            return nullptr;
        }
        // Links are stored as links and not replaced by their targets; hidden files are included.
        iso_tree_set_follow_symlinks(image, 0);
        iso_tree_set_ignore_hidden(image, 0);
        iso_tree_set_ignore_special(image, 1);
        IsoDir* root = iso_image_get_root(image);
        for (const QString& path : inserted) {
            const QByteArray native = QFile::encodeName(path);
            struct stat info {};
            // lstat rather than stat, so an inserted link to a folder is added as a link and not
            // read as a folder.
            if (::lstat(native.constData(), &info) != 0) {
                SetError(kErrInsert, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
                iso_image_unref(image);
                return nullptr;
            }
            if (S_ISDIR(info.st_mode)) {
                // iso_tree_add_dir_rec adds a folder's contents, not the folder itself, so its
                // node is made first with the source's permissions and time. Inserting
                // "/data/DICOM" thus gives "/DICOM" on the disc. The mask 07777 removes the
                // file-type bits from the mode.
                IsoDir* folder = nullptr;
                const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
                result = iso_tree_add_new_dir(root, name.constData(), &folder);
                if (result >= 0) {
                    iso_node_set_permissions(reinterpret_cast<IsoNode*>(folder), info.st_mode & 07777);
                    iso_node_set_mtime(reinterpret_cast<IsoNode*>(folder), info.st_mtime);
                    result = iso_tree_add_dir_rec(image, folder, native.constData());
                }
            } else {
                result = iso_tree_add_node(image, root, native.constData(), nullptr);
            }
            // One failed path abandons the whole image, so a disc is never written with part of
            // the inserted data. Dropping the reference frees the nodes added so far.
            if (result < 0) {
                SetError(kErrInsert, QStringLiteral("%1: %2").arg(path, IsoErrorText(result)));
                iso_image_unref(image);
                return nullptr;
            }
        }
        return image;
    }

    // Returns a list separate from m_grabbed, which the caller must release and free. Null means
    // nothing was grabbed and nothing needs freeing.
    burn_drive_info* GrabForBurn(const QByteArray& address)
    {
        burn_drive_info* infos = nullptr;
        QByteArray copy = address;
        if (burn_drive_scan_and_grab(&infos, copy.data(), 1) <= 0 || !infos)
            return nullptr;
        return infos;
    }

    // Runs with the drive mutex held by BurnData. Data flows from the libisofs image through its
    // source, the counting wrapper and a fifo into the single track of a single session. The
    // callback receives either KB written or one of the kBurn markers in the first argument.
    // Failures return 0 with the error set.
    int Burn(const std::vector<QString>& inserted, const BurnProgressFn& progress)
    {
        const auto report = [&](double written, double total) {
            if (progress)
                progress(written, total);
        };
        report(kBurnPreparing, 0);
        TakeLibburnMessages();

        IsoImage* image = BuildImage(inserted);
        if (!image)
            return 0;
        IsoWriteOpts* opts = nullptr;
        int result = iso_write_opts_new(&opts, 0);
        if (result < 0) {
            iso_image_unref(image);
            return SetError(result, IsoErrorText(result)), 0;
        }
        // Rock Ridge carries POSIX names and permissions, Joliet the long names that Windows
        // reads.
        iso_write_opts_set_rockridge(opts, 1);
        iso_write_opts_set_joliet(opts, 1);
        // The label stays as given ("VexaLumora Data CD"), not the upper-case d-characters of plain ISO 9660.
        iso_write_opts_set_relaxed_vol_atts(opts, 1);
        ::burn_source* isoOutput = nullptr;
        result = iso_image_create_burn_source(image, opts, &isoOutput);
        BurnSource* isoSource = reinterpret_cast<BurnSource*>(isoOutput);
        // Options and image reference are dropped before the result is checked, so success and
        // failure need no separate clean-up.
        iso_write_opts_free(opts);
        iso_image_unref(image);
        if (result < 0 || !isoSource)
            return SetError(kErrImage, IsoErrorText(result)), 0;

        CountingSource* counter = nullptr;
        // The option is in KB and the wrapper counts bytes: 3 becomes 3072, and a negative value
        // stays -1, which turns the limit off.
        BurnSource* source = CountingSource::Wrap(
            isoSource, m_options.failAfterKB >= 0 ? m_options.failAfterKB * 1024 : -1, &counter);
        // Taken before writing starts and compared with the counter afterwards, to tell a full
        // write from one that stopped early.
        const std::int64_t sourceBytes = static_cast<std::int64_t>(source->get_size(source));
        const double totalKB = static_cast<double>(sourceBytes) / 1024.0;

        // The drive: a real writer, or the image file's ".part" twin through the "stdio:" pseudo-drive.
        const bool toImage = IsImageDevice();
        const QString imageFile = m_imageFile;
        // Writing goes to a second name in the same folder, such as "disc.iso.part" for
        // "disc.iso", so an existing image stays intact until the new one is complete.
        const QString partFile = imageFile + QStringLiteral(".part");
        burn_drive_info* imageDrive = nullptr;
        burn_drive* drive = nullptr;
        if (toImage) {
            if (!PrepareImageFile(imageFile, partFile)) {
                // Until the fifo exists, the wrapper is the only thing to free; through
                // CountingSource::Free it also ends the libisofs source.
                burn_source_free(source);
                return 0;
            }
            imageDrive = GrabForBurn("stdio:" + QFile::encodeName(partFile));
            if (!imageDrive) {
                burn_source_free(source);
                const QString reason = TakeLibburnMessages();
                ::unlink(QFile::encodeName(partFile).constData());
                return SetError(kErrImageFile, QStringLiteral("%1 cannot be written: %2").arg(imageFile, reason)), 0;
            }
            drive = imageDrive[0].drive;
        } else {
            // This drive belongs to m_grabbed and stays grabbed after the burn, unlike the
            // pseudo-drive, which is released below.
            drive = GrabSelected();
            if (!drive) {
                burn_source_free(source);
                return 0;
            }
        }

        // Buffers 2048 chunks of 2048 bytes, 4 MiB in all, so that slow reading of source files
        // does not starve the drive. The fifo takes its own reference to the source.
        BurnSource* fifo = burn_fifo_source_new(source, 2048, 2048, 0);
        burn_disc* disc = burn_disc_create();
        burn_session* session = burn_session_create();
        burn_disc_add_session(disc, session, BURN_POS_END);
        burn_track* track = burn_track_create();
        // No offset and no tail; the 1 has an incomplete last sector padded. Mode 1 carries 2048
        // data bytes per sector, which the progress figures below rely on.
        burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
        burn_track_set_source(track, fifo);
        burn_session_add_track(session, track, BURN_POS_END);

        burn_write_opts* writeOpts = burn_write_opts_new(drive);
        burn_write_opts_set_perform_opc(writeOpts, 0);
        // No further session may follow: the medium is closed after this one.
        burn_write_opts_set_multi(writeOpts, 0);
        burn_write_opts_set_underrun_proof(writeOpts, 1);
        char reasons[BURN_REASONS_LEN] = {};
        // Lets libburn choose a write type that suits the medium and this disc layout. When none
        // fits, reasons holds the explanation that becomes the error text.
        bool ok = burn_write_opts_auto_write_type(writeOpts, disc, reasons, 0) != BURN_WRITE_NONE;
        QString failure;
        if (!ok) {
            failure = QString::fromLocal8Bit(reasons).trimmed();
        } else {
            // A pseudo-drive needs no speed. An unset m_speedKBs of 0 passes through as 0, the
            // fastest setting.
            if (!toImage)
                burn_drive_set_speed(drive, 0, BurnSpeedOfKiloBytes(m_speedKBs));
            // A drive that was just grabbed may still be settling; libburn refuses to write until it is idle.
            while (burn_drive_get_status(drive, nullptr) != BURN_DRIVE_IDLE)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            burn_disc_write(writeOpts, disc);
            bool finalising = false;
            WaitIdle(drive, [&](const burn_progress& p, burn_drive_status status) {
                if (status == BURN_DRIVE_CLOSING_SESSION || status == BURN_DRIVE_CLOSING_TRACK
                    || status == BURN_DRIVE_WRITING_LEADOUT) {
                    // The closing stages can be seen in many polls, but the marker is sent once.
                    if (!finalising)
                        report(kBurnFinalizing, totalKB);
                    finalising = true;
                    return;
                }
                // Sectors are 2048 bytes, so sector 1500 means 3000 KB. The total caps the figure
                // because padding can carry the sector count past the image, and p.sectors stays 0
                // until the track's size is known.
                if (status == BURN_DRIVE_WRITING && p.sectors > 0)
                    report(std::min(totalKB, static_cast<double>(p.sector) * 2.0), totalKB);
            });
            // The drive must have taken the whole image: a write that libburn refused to start also "wrote well".
            if (!burn_drive_wrote_well(drive) || counter->bytes.load() < sourceBytes) {
                ok = false;
                // The queue was emptied at the start of Burn, so the message belongs to this run.
                // It can be empty, for instance when the drive just took too few bytes.
                failure = TakeLibburnMessages();
                if (failure.isEmpty())
                    failure = QStringLiteral("writing ended early");
            } else if (!finalising) {
                // The closing stage may fall between two polls. Sending both reports here gives
                // the callback the full amount and the finalising marker in that case too.
                report(totalKB, totalKB);
                report(kBurnFinalizing, totalKB);
            }
        }
        // Each call drops one reference. Fifo, track, session and disc hold their own references
        // to what they contain, so the sources last until the final holder goes. The counter must
        // not be read after this point.
        burn_write_opts_free(writeOpts);
        burn_source_free(fifo);
        burn_source_free(source);
        burn_track_free(track);
        burn_session_free(session);
        burn_disc_free(disc);

        if (toImage) {
            // The pseudo-drive is let go before the rename, so libburn has finished with the file
            // when it gets its final name.
            burn_drive_release(drive, 0);
            burn_drive_info_free(imageDrive);
            const QByteArray part = QFile::encodeName(partFile);
            // Within one folder the rename replaces an earlier image in a single step. If it
            // fails, that earlier image is still there and only the temporary file is removed.
            if (ok && std::rename(part.constData(), QFile::encodeName(imageFile).constData()) != 0) {
                ok = false;
                failure = QString::fromLocal8Bit(std::strerror(errno));
            }
            if (!ok) {
                ::unlink(part.constData());
                LogError(u"CD Writing : image file %s not written: %s", imageFile, failure);
                return SetError(kErrWrite, QStringLiteral("%1: %2").arg(imageFile, failure)), 0;
            }
        } else if (!ok) {
            LogError(u"CD Writing : %s: %s", SelectedName(), failure);
            return SetError(kErrWrite, QStringLiteral("%1: %2").arg(SelectedName(), failure)), 0;
        }
        // Sent only on success; a failed burn is told by the return value and the stored error.
        report(kBurnSucceeded, totalKB);
        SetError(kErrNone, QString());
        return 1;
    }

    // The ".part" twin of an image file must be new: a leftover of an earlier burn (a file or a link, never what a
    // link points to) is removed.
    bool PrepareImageFile(const QString& imageFile, const QString& partFile)
    {
        const QByteArray part = QFile::encodeName(partFile);
        struct stat info {};
        if (::lstat(part.constData(), &info) == 0) {
            // A folder under the temporary name is refused, not removed. For a link, unlink takes
            // away the link itself.
            if (S_ISDIR(info.st_mode) || ::unlink(part.constData()) != 0) {
                SetError(kErrImageFile, QStringLiteral("%1 cannot be replaced").arg(partFile));
                return false;
            }
        }
        // Checked before writing, because the rename at the end could not replace a folder and the
        // whole write would be lost.
        const QByteArray target = QFile::encodeName(imageFile);
        if (::lstat(target.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            SetError(kErrImageFile, QStringLiteral("%1 is a folder").arg(imageFile));
            return false;
        }
        return true;
    }

    BurnLibraryOptions m_options;
    bool m_ready = false;
    std::vector<RealDrive> m_drives;
    std::atomic<int> m_selected{0};
    // Null while no real drive is held. GrabSelected fills it and ReleaseGrabbed clears it, both
    // under m_driveMutex.
    burn_drive_info* m_grabbed = nullptr;
    QString m_imageFile;
    int m_speedKBs = 0;
    std::int64_t m_lastFreeKB = 0;
    std::int64_t m_lastCapacityKB = 0;
    std::vector<QString> m_inserted;
    QString m_tempLocation;
    QString m_volumeId;
    // Atomic, so IsBusy can answer without the drive mutex, which a burn holds for its whole
    // length.
    std::atomic<bool> m_busy{false};
    std::mutex m_driveMutex;  // held by a burn, an erase and every call that touches the drive
    // Separate from the drive mutex because SetError is called with that one already held.
    std::mutex m_errorMutex;
    int m_errCode = 0;
    QString m_errText;
};

// Guards g_factory only; it is not held while a factory runs.
std::mutex g_factoryMutex;
BurnLibraryFactory g_factory;

}  // namespace

QString BurnImageDeviceName() { return QStringLiteral("ISO image file"); }

std::unique_ptr<IBurnLibrary> CreateLibburnBurnLibrary(const BurnLibraryOptions& options)
{
    return std::make_unique<CLibburnBurnLibrary>(options);
}

void SetBurnLibraryFactory(BurnLibraryFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::unique_ptr<IBurnLibrary> CreateBurnLibrary()
{
    BurnLibraryFactory factory;
    {
        // The factory is copied under the lock and called after it is released, so it may itself
        // call SetBurnLibraryFactory without a deadlock.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory) {
        // A factory that returns null declines, and the libburn library is created as if none were
        // set.
        if (std::unique_ptr<IBurnLibrary> library = factory())
            return library;
    }
    return CreateLibburnBurnLibrary();
}
