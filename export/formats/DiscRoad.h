// The disc road of the export medium: the medium is built by the folder road into a fresh private folder (the burn's
// medium root), its entries are handed to the burning library, and the burn writes them onto the selected device.
//
// Each burn owns its medium root: it is made new for that burn (never a fixed name that another export or another
// instance could share) and is deleted only by its owner once the burn has ended.
#pragma once

#include "export/formats/BurnLibrary.h"
#include "export/formats/ExportMedium.h"

#include <QString>
#include <QStringList>

#include <memory>

// One burn's medium root: a new folder of mode 0700 inside the private temporary folder, deleted with its contents
// (links removed, never followed) by Remove() or the destructor.
class CDiscMediumRoot {
public:
    // A new medium root, or null with `failure` set.
    static std::unique_ptr<CDiscMediumRoot> Create(QString& failure);
    ~CDiscMediumRoot();
    CDiscMediumRoot(const CDiscMediumRoot&) = delete;
    CDiscMediumRoot& operator=(const CDiscMediumRoot&) = delete;

    const QString& Path() const { return m_path; }
    // Deletes the tree; true when nothing of it is left (also when it was already removed).
    bool Remove();

private:
    explicit CDiscMediumRoot(QString path) : m_path(std::move(path)) {}
    QString m_path;
    bool m_removed = false;
};

// What was handed to the burning library.
struct DiscInsertions {
    QStringList files;   // InsertFile, in order
    QStringList dirs;    // InsertDir, in order
};

// Hands the medium built in `root` to the library: the start file and the program only together (a medium without
// the program gets neither), the language files, and each top folder once (names compared without regard to case).
DiscInsertions InsertDiscMedium(IBurnLibrary& library, const QString& root, const ExportMediumResult& built);

// Builds the medium for a disc: the folder road with `inputs` (its destination replaced by the medium root), then the
// insertions. The result is the folder road's; the insertions are made only when it is Done.
ExportMediumResult StageDiscMedium(IBurnLibrary& library, const CDiscMediumRoot& root, ExportMediumInputs inputs,
                                   DiscInsertions* insertions = nullptr);

// How a burn ended.
struct DiscBurnOutcome {
    bool succeeded = false;
    int errorCode = 0;
    QString errorText;
};

// The burn itself, as the burning thread runs it: the volume label, then BurnData with `progress`.
DiscBurnOutcome BurnDiscMedium(IBurnLibrary& library, const QString& volumeLabel, const BurnProgressFn& progress);
