// Person names and character repertoires: the first line of the input is the Specific Character Set term, the rest
// the value's bytes as they stand in a file.
#include "core/DataPersonName.h"
#include "core/DicomCharacterRepertoire.h"
#include "core/PersonNameRecord.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vx::fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = vx::fuzz::Bytes(data, size);
    const qsizetype newline = bytes.indexOf('\n');
    const QByteArray term = newline < 0 ? QByteArray() : bytes.left(newline);
    const QByteArray value = newline < 0 ? bytes : bytes.mid(newline + 1);

    const CDicomCharacterRepertoire* repertoire = FindRepertoireOrLatin1(QString::fromLatin1(term));
    const QString text = repertoire->Decode(value);
    QString given, middle, family;
    DecodeDicomPersonName(QString::fromLatin1(term), text, given, middle, family);

    CPersonNameRecord record;
    PNErrorList list;
    ParsePNValue(*repertoire, &text, &record, &list);
    GetPNErrorListText(list);
    CPersonNameRecord strict;
    if (ParsePNValue(*repertoire, &text, &strict, nullptr) == 0) {
        QString formatted;
        repertoire->FormatPersonName(&strict, &formatted);
        QByteArray encoded;
        FormatPersonNameEncoded(repertoire, &strict, &encoded);
    }
    return 0;
}
