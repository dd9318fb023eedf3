/*
 * Takes one disc burn from an empty temporary folder to the burning library's verdict.
 * StageDiscMedium lets ExportMediumToFolder fill the medium root and, if that ends as Done, passes
 * the paths to the library through InsertDiscMedium; BurnDiscMedium then burns with that same
 * library. The library is handed paths inside the root, so the CDiscMediumRoot has to outlive the
 * burn.
 */
#include "export/formats/DiscRoad.h"

#include "core/KORLog.h"
#include "platform/Places.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::unique_ptr<CDiscMediumRoot> CDiscMediumRoot::Create(QString& failure)
{
    const QString folder = vx::Places::TempFolder();
    if (folder.isEmpty()) {
        failure = QStringLiteral("no private temporary folder");
        return nullptr;
    }
    // mkdtemp writes the chosen name over the X's in this buffer, so the same array afterwards
    // holds the path of the new folder.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/TempCDRoot-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        failure = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return std::unique_ptr<CDiscMediumRoot>(new CDiscMediumRoot(QFile::decodeName(pattern)));
}

CDiscMediumRoot::~CDiscMediumRoot() { Remove(); }

bool CDiscMediumRoot::Remove()
{
    // A tree that is already gone counts as removed. After a failed deletion m_removed stays
    // false, so the destructor tries once more.
    if (m_removed || !QFileInfo::exists(m_path))
        return m_removed = true;
    m_removed = DeleteFolderTree(m_path, DeleteFolderGuard{QString(), QString(), {m_path}});
    if (!m_removed)
        LogError(u"CD Writing : the medium root %s was not removed", m_path);
    return m_removed;
}

DiscInsertions InsertDiscMedium(IBurnLibrary& library, const QString& root, const ExportMediumResult& built)
{
    DiscInsertions made;
    const auto insertFile = [&](const QString& name) {
        const QString path = root + u'/' + name;
        library.InsertFile(path);
        made.files << path;
    };
    if (!built.programMissing) {
        insertFile(kMediumStartFileName);
        insertFile(kMediumProgramName);
    }
    for (const QString& file : MediumLanguageFiles(root))
        insertFile(QFileInfo(file).fileName());
    QStringList inserted;
    for (const QString& top : built.tops) {
        // With tops "DATA" and "Data" only "DATA" is inserted: the first spelling wins.
        if (inserted.contains(top, Qt::CaseInsensitive))
            continue;
        inserted << top;
        const QString path = root + u'/' + top;
        library.InsertDir(path);
        made.dirs << path;
    }
    return made;
}

ExportMediumResult StageDiscMedium(IBurnLibrary& library, const CDiscMediumRoot& root, ExportMediumInputs inputs,
                                   DiscInsertions* insertions)
{
    // `inputs` is a by-value copy, so the caller's own destination stays as it was.
    inputs.destination = root.Path();
    const ExportMediumResult built = ExportMediumToFolder(inputs);
    if (built.status == ExportMediumStatus::Done) {
        const DiscInsertions made = InsertDiscMedium(library, root.Path(), built);
        if (insertions)
            *insertions = made;
    }
    return built;
}

DiscBurnOutcome BurnDiscMedium(IBurnLibrary& library, const QString& volumeLabel, const BurnProgressFn& progress)
{
    DiscBurnOutcome outcome;
    library.SetVolumeID(volumeLabel);
    // BurnData reports success as non-zero; the library's error is fetched only after a failure,
    // otherwise the outcome keeps code 0 and an empty text.
    outcome.succeeded = library.BurnData(progress) != 0;
    if (!outcome.succeeded) {
        outcome.errorCode = library.GetErrCode();
        outcome.errorText = library.GetErrDecription();
    }
    return outcome;
}
