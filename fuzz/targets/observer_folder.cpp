// The image-root observer's reading of the shared status folder: the lock file's content (the master's name) and the
// names of the files there (messages and presence flags). The input is the lock file's content; its lines also become
// file names in the folder.
#include "database/store/ImageRootObserver.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString root = vx::fuzz::ImageRoot();
    const QString folder = root + QStringLiteral("/(ServerStatus)");
    QDir(folder).removeRecursively();
    vx::fuzz::WriteInput(folder, QStringLiteral("QuickObserverLock7.txt"), data, size);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (QByteArray line : bytes.split('\n')) {
        line.replace('/', '-');
        line.replace('\0', '-');
        line = line.left(100);
        if (line.isEmpty() || line == "." || line == ".." || line == "QuickObserverLock7.txt")
            continue;
        QFile f(folder + u'/' + QFile::decodeName(line));
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    ObserveImagerootInputs in;
    in.szImageRoot = root;
    in.szComputerName = QStringLiteral("FUZZHOST");
    CWorkerthreadObserveImageroot observer(WorkerThreadProc, in);
    const QString master = observer.GetMasterComputerName();
    if (master.isEmpty() || master.size() > 15)
        __builtin_trap();
    for (QChar c : master)
        if (c.unicode() < 0x20)
            __builtin_trap();
    observer.CollectStatFile();
    if (!std::is_sorted(observer.m_aStateFiles.begin(), observer.m_aStateFiles.end()))
        __builtin_trap();
    for (const QString& name : observer.m_aStateFiles)
        if (!name.startsWith(u"ss_"))
            __builtin_trap();
    if (observer.m_pHeader->nSlaves < 0)
        __builtin_trap();
    return 0;
}
