// The work-up's nerve-canal file "ncData.bin": the read, then the sets it accepted written again and read back.
#include "fuzz/FuzzSupport.h"
#include "screens/implant/model/NerveCanal.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vx::implant;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<NerveCanalSet> points, path;
    if (!ReadNerveCanalData(bytes, points, path))
        return 0;
    if (points) {
        void* block = MakeNerveCanalBlock(*points);
        // A null block skips the comparison; one that was made must give back an equal set.
        if (block && !(NerveCanalSetOf(block) == *points))
            std::abort();
        std::free(block);
    }
    std::optional<NerveCanalSet> again, againPath;
    // A set that was not read goes in as null. Two empty optionals compare equal, so a points set
    // that appears or vanishes on the second read aborts just as a changed one does.
    if (!ReadNerveCanalData(WriteNerveCanalData(points ? &*points : nullptr, path ? &*path : nullptr), again, againPath)
        || again != points)
        std::abort();
    return 0;
}
