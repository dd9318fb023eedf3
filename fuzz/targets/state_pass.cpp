// A master pass over one study-state message from the shared folder: the first input byte picks the type in the
// file's name, the rest is the file. The lists hold a study in progress and a ready one, so that every handler has
// something to act on; whatever the message says, nothing outside the image root may be touched.
#include "core/StudyStateItem.h"
#include "database/store/StateMessages.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QString root = vx::fuzz::ImageRoot();
    const QString status = root + QStringLiteral("/(ServerStatus)");
    QDir(status).removeRecursively();
    QDir().mkpath(status);
    QDir().mkpath(root + QStringLiteral("/P1/20240115/1.2.3"));
    const QString name = QStringLiteral("ss_%1_FUZZPC_00000001.txt").arg(data[0] % 8, 2, 10, QChar(u'0'));
    vx::fuzz::WriteInput(status, name, data + 1, size - 1);

    CImageRootDatabase db(root);
    db.BeginMasterPeriod();
    CStudyListItem ready;
    ready.m_szFolder = root + QStringLiteral("/P1/20240115/1.2.3");
    ready.m_szFileType = QStringLiteral("CT");
    ready.m_nDataType = 1;
    CStudyListItem announced;
    announced.m_szFolder = root + QStringLiteral("/P1/20240116/4.5");
    announced.m_nState = 1;
    if (db.LoadFromSnapshot()) {
        db.AppendStudy(ready);
        db.AppendStudy(announced);
    }
    db.m_setSweeperComputers.insert(QStringLiteral("FUZZPC"));
    for (int pass = 0; pass < 2; ++pass)
        db.ProcessStateMsg();
    return 0;
}
