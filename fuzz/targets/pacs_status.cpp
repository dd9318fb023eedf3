// "PACSStatus.bin" in a study folder.
#include "fuzz/FuzzSupport.h"
#include "volume/PacsStatusFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = vx::fuzz::ImageRoot() + QStringLiteral("/study");
    vx::fuzz::WriteInput(folder, kPacsStatusFileName, data, size);
    const int state = ReadPACSStatusFile(folder);
    // Whatever the bytes, the state read must lie from 0 to 5, both included: a result of -1 or 6
    // stops the run here.
    if (state < 0 || state > 5)
        __builtin_trap();
    return 0;
}
