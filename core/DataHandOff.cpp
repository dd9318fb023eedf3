/*
 * Keeps one registered factory for each kind of hand-off behind a shared mutex and asks it for a
 * new object on every create call.
 */
#include "core/DataHandOff.h"

#include <mutex>

namespace {

std::mutex g_handOffLock;
NESQExportFactory g_nesqFactory;
XSTDWriterFactory g_xstdFactory;

} // namespace

void SetNESQExportFactory(NESQExportFactory factory)
{
    std::lock_guard<std::mutex> guard(g_handOffLock);
    g_nesqFactory = std::move(factory);
}

void SetXSTDWriterFactory(XSTDWriterFactory factory)
{
    std::lock_guard<std::mutex> guard(g_handOffLock);
    g_xstdFactory = std::move(factory);
}

std::unique_ptr<INESQExport> CreateNESQExport()
{
    NESQExportFactory factory;
    {
        // Only the copy is made under the lock; the factory runs after release, so one that
        // registers or creates here cannot deadlock.
        std::lock_guard<std::mutex> guard(g_handOffLock);
        factory = g_nesqFactory;
    }
    return factory ? factory() : nullptr;
}

std::unique_ptr<IXSTDWriter> CreateXSTDWriter()
{
    XSTDWriterFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_handOffLock);
        factory = g_xstdFactory;
    }
    return factory ? factory() : nullptr;
}
