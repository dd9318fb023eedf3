// The CD/DVD burning library of the export medium: the devices, the drive speed, the free space of the medium, the
// readiness and writing checks, erasing a rewritable disc, and building and burning a disc from files and folders
// that are inserted one by one. The export dialog holds one library for its lifetime and calls these entry points by
// their names; nothing is loaded from a file.
//
// The devices are the CD/DVD writers found on this computer, followed always by the "ISO image file" device, which
// writes the disc as an ISO 9660 image (with Joliet and Rock Ridge names) into a file. Its medium is the folder of
// that file: its free space is the medium's.
//
// Every entry point may be called from the window's thread while a burn runs on its own thread: the calls that would
// need the drive then answer from what was last known (free space) or report the drive as busy, never touching it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// What a burn reports: (written, total), both in KB; written is -4 when the burn starts preparing the disc, -2 when it
// finalises the disc and -3 when the disc was written. Called on the burning thread.
using BurnProgressFn = std::function<int(double written, double total)>;

constexpr double kBurnPreparing = -4;
constexpr double kBurnSucceeded = -3;
constexpr double kBurnFinalizing = -2;

class IBurnLibrary {
public:
    virtual ~IBurnLibrary() = default;

    // The version text shown beside "CDW_Version:".
    virtual QString GetVer() = 0;
    // The devices: the writers found, then the image file device.
    virtual unsigned char GetDeviceCount() = 0;
    virtual QString GetDeviceName(int index) = 0;
    // Makes a device the one the other calls use; non-zero on success (refused while a burn runs).
    virtual int SelectDevice(int index) = 0;
    // The selected drive's highest writing speed in KB/s; 0 when the drive reports none (the image file device).
    virtual int GetMaxSpeed() = 0;
    // The speed in KB/s the next burn asks of the drive.
    virtual void OverrideDriveSpeed(int* speedKBs) = 0;
    // The free space of the medium in KB into *freeKB; *capacityKB receives the medium's whole size when known.
    virtual void GetFreeSpace_(std::int64_t* freeKB, std::int64_t* capacityKB) = 0;
    // Non-zero when the unit holds a medium that can be written (for the image file device: its folder can be written).
    virtual int TestUntRready() = 0;
    // Non-zero when the selected device can write discs.
    virtual int IsBurner() = 0;
    // Non-zero when the device and the inserted medium can be erased (never for the image file device).
    virtual int IsErasable() = 0;
    // Erases the medium (1 quick, 0 full); returns when erasing has ended, non-zero on success.
    virtual int EraseDisc(int quick) = 0;
    // A file, or a folder with its contents, that goes into the root of the disc under its own name. Symbolic links
    // inside a folder are written as links, never followed.
    virtual void InsertFile(const QString& path) = 0;
    virtual void InsertDir(const QString& path) = 0;
    // A folder the library may keep its own files in during a burn.
    virtual void SetTempLocation(const QString& folder) = 0;
    // The disc's volume label, kept as given.
    virtual void SetVolumeID(const QString& label) = 0;
    // Builds the disc from what was inserted and writes it to the selected device; returns when the burn has ended,
    // non-zero when the disc was written. The inserted files and folders are forgotten afterwards either way. An image
    // file is written as "<name>.part" and gets its name only when complete; a failed burn leaves no image.
    virtual int BurnData(const BurnProgressFn& progress) = 0;
    // The code and text of the last failure.
    virtual int GetErrCode() = 0;
    virtual QString GetErrDecription() = 0;

    // The image file device: whether it is the selected one, and the file it writes.
    virtual bool IsImageDevice() = 0;
    virtual void SetImageFile(const QString& path) = 0;
    virtual QString ImageFile() = 0;
    // Whether a burn or an erase runs.
    virtual bool IsBusy() = 0;
};

// The name of the image file device in the device list.
QString BurnImageDeviceName();

// The libburn/libisofs library. `failAfterKB` >= 0 makes every burn fail after that many KB were handed to the drive
// (for tests of failed burns).
struct BurnLibraryOptions {
    std::int64_t failAfterKB = -1;
    bool scanDrives = true;  // false: only the image file device (no drive is touched)
};
std::unique_ptr<IBurnLibrary> CreateLibburnBurnLibrary(const BurnLibraryOptions& options = {});

// The library the export dialog uses: the registered factory's, else libburn's.
using BurnLibraryFactory = std::function<std::unique_ptr<IBurnLibrary>()>;
void SetBurnLibraryFactory(BurnLibraryFactory factory);
std::unique_ptr<IBurnLibrary> CreateBurnLibrary();
