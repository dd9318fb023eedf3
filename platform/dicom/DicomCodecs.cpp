#include "platform/dicom/DicomCodecs.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>

#include <mutex>

namespace vx::dicom {

void RegisterDicomCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        DJDecoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs(ECC_lossyYCbCr, EUC_never, /*optimizeHuffman*/ OFFalse,
                                              /*smoothing*/ 0, /*forcedBitDepth*/ 0, /*fragmentSize*/ 0,
                                              /*createOffsetTable*/ OFTrue, ESS_422, /*writeYBR422*/ OFTrue,
                                              /*convertToSC*/ OFFalse, /*windowType*/ 0, 0, 0.0, 0.0, 0, 0, 0, 0,
                                              /*usePixelValues*/ OFFalse, /*useModalityRescale*/ OFFalse,
                                              /*acceptWrongPaletteTags*/ OFFalse, /*acrNemaCompatibility*/ OFFalse,
                                              /*realLossless*/ OFTrue);
    });
}

} // namespace vx::dicom
