// The language file beside the executable: its [Version] values and its texts.
#include "fuzz/FuzzSupport.h"
#include "resources/StringTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = vx::fuzz::WriteInput(vx::fuzz::InputFolder(), QStringLiteral("Lumora.lang"), data, size);
    if (!vx::res::LoadLanguageFile(path))
        return 0;
    for (const char* key : {"ProductVersion", "ProductName", "CompanyName"})
        vx::res::LanguageFileVersionValue(QString::fromLatin1(key));
    QString text;
    // The ids 0 and 65535 are the ends of the 16-bit range.
    for (UINT id : {5783u, 5635u, 0u, 65535u})
        vx::res::LoadString(id, text);
    // The loaded texts are held outside this function, so they are dropped before the same process
    // loads the next input.
    vx::res::UnloadLanguageFile();
    return 0;
}
