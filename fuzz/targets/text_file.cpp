// The Unicode and code-page text files, read line by line in each narrow code page the program uses.
#include "core/StdioFileEx.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = vx::fuzz::WriteInput(vx::fuzz::InputFolder(), QStringLiteral("text.txt"), data, size);
    for (int codePage : {-1, 28591, 20127, 65001}) {
        CStdioFileEx file;
        file.SetFileCodePage(codePage);
        if (!file.Open(path, CStdioFileEx::modeRead | CStdioFileEx::shareDenyNone | CStdioFileEx::typeText))
            return 0;
        QString line;
        // Each call consumes at least one byte, so the loop ends.
        std::size_t lines = 0;
        while (file.ReadString(line)) {
            if (++lines > size + 1)
                __builtin_trap();
        }
    }
    return 0;
}
