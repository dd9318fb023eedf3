// The frame codec's decode of one compressed frame.
#include "core/FrameCodec.h"
#include "fuzz/FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The room of a 512 x 512 frame, as the readers give it.
    static std::vector<short> samples(512 * 512);
    int width = 0;
    int height = 0;
    std::string message;
    const int result = DecodeJpeg16(data, size, samples.data(), samples.size(), &width, &height, &message);
    if (result == 0 && (width < 1 || height < 1 || static_cast<std::size_t>(width) * height > samples.size()))
        __builtin_trap();
    return 0;
}
