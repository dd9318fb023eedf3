// The toolkit's JPEG codecs, registered once for the whole program with the settings every writer relies on:
//   - one fragment per frame and a Basic Offset Table (the merge copies fragments frame by frame);
//   - lossless coding that is truly lossless (no detour through the toolkit's image scaling);
//   - lossy coding of the stored samples as they are (12-bit samples with the file's own rescale, no intercept or
//     slope of the toolkit's own) and under the SOP Instance UID the writer gives (the standard form derives the new
//     one from the old).
#pragma once

namespace vx::dicom {

// Registers the decoders and the encoders; further calls do nothing.
void RegisterDicomCodecs();

} // namespace vx::dicom
