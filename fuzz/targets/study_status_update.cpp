// The rewrite of an exported study's "LoadStatus/StudyStatus.bin" after a merge or a split: the input as the copy's
// status file. A file rewritten must read back with the rows it was given.
#include "export/formats/StudyStatusUpdate.h"
#include "fuzz/FuzzSupport.h"
#include "volume/StudyStatusFile.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = vx::fuzz::ImageRoot() + QStringLiteral("/status");
    QDir(folder).removeRecursively();
    vx::fuzz::WriteInput(folder + QStringLiteral("/LoadStatus"), QStringLiteral("StudyStatus.bin"), data, size);
    const bool merge = (size & 1) != 0;
    std::vector<StudyFileEntry> frames;
    for (int k = 0; k < 3; ++k)
        frames.push_back({folder + QStringLiteral("/VOLUME_%1.dcm").arg(k + 1), 100.0 - 0.4 * k});
    const StudyStatusUpdate update =
        UpdateStudyStatusFile(merge ? folder + QStringLiteral("/0000.dcm") : QString(), merge ? nullptr : &frames);
    if (update == StudyStatusUpdate::Rewritten) {
        QFile file(folder + QStringLiteral("/LoadStatus/StudyStatus.bin"));
        StudyStatusContents contents;
        if (!file.open(QIODevice::ReadOnly) || !DecodeStudyStatus(file.readAll(), contents)
            || contents.rowNames.size() != (merge ? 1 : 3))
            __builtin_trap();
    }
    return 0;
}
