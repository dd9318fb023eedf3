/*
 * Keeps one object per supported DICOM character set in a registry and converts text through it. A
 * lookup by defined term, wide or narrow, ends in the same map search and returns a pointer the
 * registry goes on owning. Encode and Decode wrap the conversion that each repertoire overrides,
 * turning a failure into an empty result.
 */
#include "core/DicomCharacterRepertoire.h"

#include "core/TextConvert.h"

#include <map>
#include <memory>
#include <string>

namespace {

// Line feed, form feed, carriage return and escape; a tab is not among them.
bool IsControlAllowed(char16_t ch)
{
    return ch == 0x0A || ch == 0x0C || ch == 0x0D || ch == 0x1B;
}

struct Registry {
    // Byte-wise ordering of the terms; the first object inserted under a term keeps it.
    std::map<std::string, std::unique_ptr<CDicomCharacterRepertoire>> map;
    // Points into the map, which owns the object; the object's address stays the same when further
    // entries are added.
    const CDicomCharacterRepertoire* defaultRepertoire = nullptr;

    Registry()
    {
        auto add = [this](std::unique_ptr<CDicomCharacterRepertoire> r) {
            const CDicomCharacterRepertoire* raw = r.get();
            // std::move is only a cast here, so GetName still finds the object whichever argument
            // is evaluated first. A repeated term would leave `r` to be destroyed on return and
            // `raw` dangling, so terms must be distinct.
            map.try_emplace(r->GetName().toStdString(), std::move(r));
            return raw;
        };
        defaultRepertoire = add(std::make_unique<CDicomCRDefault>());
        add(std::make_unique<CDicomCRLatin1>());
        add(std::make_unique<CDicomCRUTF8>());
    }
};

// Built on first use (thread-safe), destroyed at process exit.
const Registry& TheRegistry()
{
    static const Registry registry;
    return registry;
}

} // namespace

void InitCharacterRepertoireRegistry()
{
    TheRegistry();
}

QByteArray CDicomCharacterRepertoire::Encode(QStringView text) const
{
    QByteArray out;
    if (text.isEmpty() || !WideToMultiByte(text, out))
        return QByteArray();
    return out;
}

QString CDicomCharacterRepertoire::Decode(const QByteArray& text) const
{
    QString out;
    if (!MultiByteToWide(text, out))
        return QString();
    return out;
}

const CDicomCharacterRepertoire* CDicomCharacterRepertoire::FindByNameA(std::string_view term)
{
    const Registry& r = TheRegistry();
    // The map's default ordering needs a std::string key, hence the copy of the view.
    auto it = r.map.find(std::string(term));
    return it == r.map.end() ? nullptr : it->second.get();
}

const CDicomCharacterRepertoire* CDicomCharacterRepertoire::FindByName(QStringView term)
{
    // Must stay a named local, because the view passed on points into its bytes.
    QByteArray narrow = WideToAnsi(term);
    return FindByNameA(std::string_view(narrow.constData(), static_cast<std::size_t>(narrow.size())));
}

const CDicomCharacterRepertoire* CDicomCharacterRepertoire::GetDefault()
{
    return TheRegistry().defaultRepertoire;
}

BOOL CDicomCRDefault::IsInRepertoire(char16_t ch, char16_t, BOOL isPair) const
{
    if (isPair)
        return FALSE;
    return IsControlAllowed(ch) || (ch >= 0x20 && ch <= 0x7F);
}

BOOL CDicomCRDefault::WideToMultiByte(QStringView text, QByteArray& out) const
{
    out = WideToCodePage(text, vx::CodePage::Ascii);
    return TRUE;
}

BOOL CDicomCRDefault::MultiByteToWide(const QByteArray& text, QString& out) const
{
    out = CodePageToWide(text, vx::CodePage::Ascii);
    return TRUE;
}

BOOL CDicomCRLatin1::IsInRepertoire(char16_t ch, char16_t next, BOOL isPair) const
{
    // Adds A0 to FF to the ASCII set and leaves out the control range 80 to 9F: U+00E9 is
    // accepted, U+20AC is not.
    return CDicomCRDefault::IsInRepertoire(ch, next, isPair) || (!isPair && ch >= 0xA0 && ch <= 0xFF);
}

BOOL CDicomCRLatin1::WideToMultiByte(QStringView text, QByteArray& out) const
{
    out = WideToCodePage(text, vx::CodePage::Latin1);
    return TRUE;
}

BOOL CDicomCRLatin1::MultiByteToWide(const QByteArray& text, QString& out) const
{
    out = Latin1ToWide(text);
    return TRUE;
}

BOOL CDicomCRUTF8::IsInRepertoire(char16_t ch, char16_t, BOOL isPair) const
{
    // A valid pair is one character beyond U+FFFF, such as D83D DE00. A surrogate that comes alone
    // is refused by the last test.
    if (isPair)
        return TRUE;
    if (ch < 0x20)
        return IsControlAllowed(ch);
    if (ch >= 0x80 && ch <= 0x9F)
        return FALSE;
    return !QChar::isSurrogate(ch);
}

BOOL CDicomCRUTF8::WideToMultiByte(QStringView text, QByteArray& out) const
{
    out = ConvertWideToUtf8(text);
    return TRUE;
}

BOOL CDicomCRUTF8::MultiByteToWide(const QByteArray& text, QString& out) const
{
    out = ConvertUtf8ToWide(text);
    return TRUE;
}
