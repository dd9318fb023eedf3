// Picture files that report templates name (BMP and JPEG): any bytes are read or refused; a picture that is read has
// positive sides within the limits, whole rows of 4-byte pixels, and a JPEG's sides are multiples of 4. The first
// byte chooses the reader (even: BMP, odd: JPEG).
#include "fuzz/FuzzSupport.h"
#include "report/model/ReportImage.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start<QGuiApplication>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx::report;
    if (size < 1)
        return 0;
    const ImageFileType type = data[0] % 2 ? ImageFileType::Jpeg : ImageFileType::Bmp;
    const QByteArray in = vx::fuzz::Bytes(data + 1, size - 1);
    ReportPicture picture;
    if (DecodeImageFile(type, in, picture) != ImageFileResult::Loaded)
        return 0;
    if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxImageFileSide ||
        picture.height > kMaxImageFileSide ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4u)
        __builtin_trap();
    if (type == ImageFileType::Jpeg && (picture.width % 4 != 0 || picture.height % 4 != 0))
        __builtin_trap();
    return 0;
}
