/*
 * Enters private element definitions into the toolkit's global dictionary in one pass under its
 * write lock, skipping an entry whose representation is unknown or whose tag already has a plain
 * entry without a creator.
 */
#include "platform/dicom/DicomDictionary.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcvr.h>

namespace vx::dicom {

bool RegisterPrivateDictionaryEntries(const PrivateDictionaryEntry* entries, std::size_t count)
{
    if (entries == nullptr && count > 0)
        return false;
    bool ok = true;
    DcmDataDictionary& dictionary = dcmDataDict.wrlock();
    for (std::size_t i = 0; i < count; ++i) {
        const PrivateDictionaryEntry& entry = entries[i];
        const DcmVR vr(entry.vr);
        if (vr.getEVR() == EVR_UNKNOWN || vr.getEVR() == EVR_UNKNOWN2B) {
            // One unknown representation does not stop the pass: the remaining entries still go
            // in.
            ok = false;
            continue;
        }
        const DcmTagKey key(entry.tag.group, entry.tag.element);
        const DcmDictEntry* present = dictionary.findEntry(key, nullptr);
        if (present != nullptr && !present->isRepeating() && present->getPrivateCreator() == nullptr)
            continue;
        // The dictionary takes ownership of the new entry, so it is not deleted here.
        dictionary.addEntry(new DcmDictEntry(entry.tag.group, entry.tag.element, vr, entry.name, entry.vmMin,
                                             entry.vmMax, "private", OFTrue, nullptr));
    }
    dcmDataDict.wrunlock();
    return ok;
}

} // namespace vx::dicom
