// Study-state messages: the observer reads the header to learn the type, then the whole message as that type.
#include "core/StudyStateItem.h"
#include "fuzz/FuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

namespace {

// Gives null for a type outside the seven cases, which the caller must test: the type comes from
// the input, so such values do arrive.
std::unique_ptr<StudyStateItem> ItemOfType(int type)
{
    switch (type) {
    case STUDYSTATE_ANNOUNCE: return std::make_unique<AnnounceItem>();
    case STUDYSTATE_RECON: return std::make_unique<ReconItem>();
    case STUDYSTATE_ADD: return std::make_unique<AddItem>();
    case STUDYSTATE_SWEEPER: return std::make_unique<SweeperItem>();
    case STUDYSTATE_PACS: return std::make_unique<PACSItem>();
    case STUDYSTATE_RESCAN: return std::make_unique<RescanItem>();
    case STUDYSTATE_DELETE: return std::make_unique<DeleteItem>();
    default: return nullptr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString root = vx::fuzz::ImageRoot();
    const QString path = vx::fuzz::WriteInput(root + QStringLiteral("/(ServerStatus)"), QStringLiteral("message.txt"),
                                              data, size);
    // The base class reads the file first just to learn the type. The item built from that type
    // then reads the same file again from the start.
    StudyStateItem header;
    if (!header.ReadMessage(path))
        return 0;
    if (std::unique_ptr<StudyStateItem> item = ItemOfType(header.GetType())) {
        // The result is not looked at, so the path is resolved even when this second read fails,
        // with whatever the item holds by then. A cast to another class gives null and skips its
        // call.
        item->ReadMessage(path);
        QString folder;
        if (const auto* add = dynamic_cast<AddItem*>(item.get()))
            ResolveStudyStatePath(add->m_strStudyPath, root, folder);
        if (const auto* announce = dynamic_cast<AnnounceItem*>(item.get()))
            ResolveStudyStatePath(announce->m_strStudyPath, root, folder);
    }
    return 0;
}
