// Private entries of the DICOM toolkit's data dictionary: the value representation and multiplicity of private
// elements that a maker writes without a private creator, so that the toolkit builds them with the right
// representation and reads them from implicit-VR files.
#pragma once

#include "platform/dicom/DicomTag.h"

#include <cstddef>

namespace vx::dicom {

struct PrivateDictionaryEntry {
    DicomTag tag;
    char vr[3];          // "LO", "IS", "DS", "OB"...
    int vmMin;
    int vmMax;
    const char* name;    // a name for dumps
};

// Enters the entries into the global dictionary under its write lock. Entries already there (same tag, no private
// creator) are kept. Safe from any thread; returns false when a representation is not known.
bool RegisterPrivateDictionaryEntries(const PrivateDictionaryEntry* entries, std::size_t count);

} // namespace vx::dicom
