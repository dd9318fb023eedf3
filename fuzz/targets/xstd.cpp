// The XSTD volume reader: chunks, the header block and every frame decoded.
#include "export/formats/XstdFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    XstdReadLimits limits;
    limits.maxSamples = std::size_t{1} << 22;   // a few 512 x 512 slices at most
    XstdFile file;
    QString error;
    const int result = ReadXstdBytes(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                                     file, &error, limits);
    if (result == 0) {
        for (const XstdFrame& frame : file.frames)
            if (frame.width != file.rows || frame.height != file.columns
                || frame.samples.size() != static_cast<std::size_t>(file.rows) * static_cast<std::size_t>(file.columns))
                __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
