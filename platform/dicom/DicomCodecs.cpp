#include "platform/dicom/DicomCodecs.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>

#include <mutex>

namespace vx::dicom {

void RegisterDicomCodecs()
{
    // The toolkit registers each codec family once until its cleanup; after a cleanup (the application's exit) a
    // later call registers them again with the same settings.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    {
        DJDecoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs(ECC_lossyYCbCr, EUC_never, /*optimizeHuffman*/ OFFalse,
                                              /*smoothing*/ 0, /*forcedBitDepth*/ 0, /*fragmentSize*/ 0,
                                              /*createOffsetTable*/ OFTrue, ESS_422, /*writeYBR422*/ OFTrue,
                                              /*convertToSC*/ OFFalse, /*windowType*/ 0, 0, 0.0, 0.0, 0, 0, 0, 0,
                                              /*usePixelValues*/ OFFalse, /*useModalityRescale*/ OFFalse,
                                              /*acceptWrongPaletteTags*/ OFFalse, /*acrNemaCompatibility*/ OFFalse,
                                              /*realLossless*/ OFTrue);
    }
}

} // namespace vx::dicom
