// "QuickRawdir5.bin": the rescan's summary of a raw-data folder, read against the folder's files as they are listed
// now, and decoded directly for the counts around it.
#include "database/store/RescanWorker.h"
#include "fuzz/FuzzSupport.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString root = vx::fuzz::ImageRoot();
    const QString folder = root + QStringLiteral("/P1/20240115");
    QDir().mkpath(folder);
    QStringList files;
    for (const char* name : {"a", "b"}) {
        files << folder + u'/' + QString::fromLatin1(name);
        QFile f(files.back());
        f.open(QIODevice::WriteOnly);
    }
    vx::fuzz::WriteInput(folder, kQuickRawDirFileName, data, size);
    CWorkerThreadGetPatList worker;
    worker.m_csImageRoot = root;
    std::vector<CRawDataInfo> records;
    worker.GetQuickRawDir(folder, files, records);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (int count : {0, 1, 2, 3}) {
        std::vector<CRawDataInfo> decoded;
        DecodeQuickRawDir(bytes, count, root, folder, decoded);
    }
    return 0;
}
