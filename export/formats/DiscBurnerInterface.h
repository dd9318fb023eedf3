// What the export medium's dialog asks of a CD/DVD burner: the devices, the free space of the inserted medium, the
// burner's version text, erasing a rewritable disc and burning a medium tree collected in a folder. The dialog holds
// one burner for its lifetime (CreateDiscBurner) and talks to nothing else about discs.
//
// The default burner knows no device and no free space, so the dialog offers only Output to Folder.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// What a running burn reports; called on the burn's own thread. The dialog forwards these to its window's thread.
class IDiscBurnSink {
public:
    virtual ~IDiscBurnSink() = default;
    enum class Stage { Preparing, Burning, Finalizing, Succeeded };
    virtual void BurnStage(Stage stage) = 0;
    // Kilobytes written of the total.
    virtual void BurnProgress(std::int64_t totalKB, std::int64_t writtenKB) = 0;
    // The burn ended; `failure` is empty when it succeeded.
    virtual void BurnDone(const QString& failure) = 0;
};

class IDiscBurner {
public:
    virtual ~IDiscBurner() = default;
    // The version text shown in the dialog; empty when none.
    virtual QString Version() const = 0;
    // The writing devices, in the order the device list shows them.
    virtual QStringList DeviceNames() = 0;
    // Makes a device of DeviceNames() the one the other calls use; false when it cannot be selected.
    virtual bool SelectDevice(int index) = 0;
    // The free space of the medium in the selected device, in KB; 0 without a device or a writable medium.
    virtual std::int64_t FreeSpaceKB() = 0;
    // Whether the selected device holds a medium ready to be written; `failure` names why not.
    virtual bool ReadyToWrite(QString& failure) = 0;
    // Erases a rewritable disc; false with `failure`.
    virtual bool Erase(QString& failure) = 0;
    // Starts burning the tree below `mediumRoot` (its entries become the disc's root) and returns at once; the sink
    // hears the rest. False with `failure` when no burn was started (the sink then hears nothing).
    virtual bool StartBurn(const QString& mediumRoot, IDiscBurnSink* sink, QString& failure) = 0;
    // Whether a started burn still runs.
    virtual bool Busy() const = 0;
};

// The burner that knows no device: no devices, no free space, nothing to erase or burn.
class CNoDiscBurner final : public IDiscBurner {
public:
    QString Version() const override { return {}; }
    QStringList DeviceNames() override { return {}; }
    bool SelectDevice(int) override { return false; }
    std::int64_t FreeSpaceKB() override { return 0; }
    bool ReadyToWrite(QString& failure) override
    {
        failure = QStringLiteral("no CD/DVD writer was found");
        return false;
    }
    bool Erase(QString& failure) override { return ReadyToWrite(failure); }
    bool StartBurn(const QString&, IDiscBurnSink*, QString& failure) override { return ReadyToWrite(failure); }
    bool Busy() const override { return false; }
};

// Makes the burner the dialog uses: g_pfnDiscBurnerFactory's when set, else CNoDiscBurner.
inline std::function<std::unique_ptr<IDiscBurner>()> g_pfnDiscBurnerFactory;
inline std::unique_ptr<IDiscBurner> CreateDiscBurner()
{
    if (g_pfnDiscBurnerFactory) {
        if (std::unique_ptr<IDiscBurner> burner = g_pfnDiscBurnerFactory())
            return burner;
    }
    return std::make_unique<CNoDiscBurner>();
}
