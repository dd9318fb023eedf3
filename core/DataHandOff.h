// The hand-offs that the study data objects make to the export subsystem: studies to the NESQ service and
// reconstructed volumes to the XSTD volume writer. The export subsystem registers its implementations here at
// start-up; until it has, the objects report the hand-off as not available.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class CDataReconCT;

// The NESQ service's hand-off: a study folder or one file copied into its watch folder.
class INESQExport {
public:
    virtual ~INESQExport() = default;
    // TRUE when a watch folder is configured and the service has taken the previous hand-off.
    virtual bool IsPreviousSessionSent() = 0;
    // 0 success, 1 no watch folder configured, 2 the watch folder could not be emptied, 3 the list file could not be
    // written, 4 a copy failed.
    virtual int ExportStudy(const QString& path) = 0;
};

// The XSTD volume writer.
class IXSTDWriter {
public:
    virtual ~IXSTDWriter() = default;
    // Writes the object's slices into an ".xstd" file (named by the writer when `path` is empty); 1 success, 7 also
    // accepted, anything else an error.
    virtual int Save(CDataReconCT* object, const QString& path) = 0;
    // Closes the writer's file.
    virtual void Close() = 0;
};

using NESQExportFactory = std::function<std::unique_ptr<INESQExport>()>;
using XSTDWriterFactory = std::function<std::unique_ptr<IXSTDWriter>()>;

// Registration (an empty function removes it). Safe from any thread.
void SetNESQExportFactory(NESQExportFactory factory);
void SetXSTDWriterFactory(XSTDWriterFactory factory);
// A new hand-off object, or null while none is registered.
std::unique_ptr<INESQExport> CreateNESQExport();
std::unique_ptr<IXSTDWriter> CreateXSTDWriter();
