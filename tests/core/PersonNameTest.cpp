/*
 * Checks how person names are parsed, held and formatted under the ASCII, Latin-1 and UTF-8
 * character repertoires. A repertoire is looked up by its term; its parser splits a value at "="
 * into three groups and at "^" into five components of a record, and its formatter joins a record
 * into a value again. Both return a set of flags that tells what went wrong and where, with 0 for
 * no problem. The parser mostly keeps a doubtful character and flags it, while the formatter puts
 * "#" in its place. Dump flattens a record to one string so that a table of cases can compare it
 * whole.
 */
#include "core/DicomCharacterRepertoire.h"
#include "core/PersonNameRecord.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Returns a reference to the registry's object, not a copy, so tests can compare addresses. The
// term is printed if the lookup fails.
const CDicomCharacterRepertoire& Rep(const char* term)
{
    const CDicomCharacterRepertoire* r = CDicomCharacterRepertoire::FindByNameA(term);
    EXPECT_NE(r, nullptr) << term;
    return *r;
}

const CDicomCharacterRepertoire& Ascii() { return Rep(""); }
const CDicomCharacterRepertoire& Latin1() { return Rep("ISO_IR 100"); }
const CDicomCharacterRepertoire& Utf8() { return Rep("ISO_IR 192"); }

// The record's fifteen components as "family^given^middle^prefix^suffix" per group, groups joined by '|'.
QString Dump(const CPersonNameRecord& r)
{
    QStringList groups;
    for (int g = 0; g < 3; ++g) {
        QStringList parts;
        for (int k = 0; k < 5; ++k)
            parts << r.GetComponent(g, k);
        groups << parts.join(u'^');
    }
    return groups.join(u'|');
}

// Five empty components leave four carets in each of the three groups.
const QString kEmptyGroups = QStringLiteral("^^^^|^^^^|^^^^");

// Takes the family name first for short calls, while SetSingleByteGroup expects prefix, given,
// middle, family and suffix in that order.
CPersonNameRecord SingleByte(const QString& family, const QString& given = QString(), const QString& suffix = QString())
{
    CPersonNameRecord r;
    r.SetSingleByteGroup(QString(), given, QString(), family, suffix);
    return r;
}

} // namespace

TEST(DicomCharacterRepertoire, RegistryFindsExactTermsOnly)
{
    EXPECT_EQ(CDicomCharacterRepertoire::FindByNameA(""), CDicomCharacterRepertoire::GetDefault());
    EXPECT_EQ(CDicomCharacterRepertoire::FindByNameA("ISO_IR 100")->GetName(), QByteArray("ISO_IR 100"));
    EXPECT_EQ(CDicomCharacterRepertoire::FindByNameA("ISO_IR 192")->GetName(), QByteArray("ISO_IR 192"));
    // Compares addresses: the wide and the narrow lookup must lead to the same object.
    EXPECT_EQ(CDicomCharacterRepertoire::FindByName(u"ISO_IR 192"), &Utf8());
    // The lookup does not ignore case, trim blanks or fall back to the default. An unknown term
    // gives null, so callers have to test the result.
    for (const char* unknown : {"iso_ir 100", "ISO_IR 100 ", "ISO_IR 192 ", "ISO 2022 IR 87", "\\ISO 2022 IR 87",
                                "ISO_IR 144", "GB18030"})
        EXPECT_EQ(CDicomCharacterRepertoire::FindByNameA(unknown), nullptr) << unknown;
}

TEST(DicomCharacterRepertoire, CharacterRulesPerRepertoire)
{
    struct Case {
        char16_t ch;
        bool ascii, latin1, utf8;
    };
    // Tab and 0x85 are refused everywhere, while line feed, escape and 0x7F are accepted. A
    // character being in the repertoire does not make it valid in a name: the parse cases flag a
    // line feed as a control character. Half of a surrogate pair belongs to no repertoire.
    const Case cases[] = {
        {u'A', true, true, true},     {0x7F, true, true, true},     {0xE9, false, true, true},
        {0x09, false, false, false},  {0x85, false, false, false},  {0x1B, true, true, true},
        {0x0A, true, true, true},     {0x6C34, false, false, true}, {0xD800, false, false, false},
        {0xDC00, false, false, false},
    };
    for (const Case& c : cases) {
        // The cast to bool lets any nonzero result compare equal to true.
        EXPECT_EQ(bool(Ascii().IsInRepertoire(c.ch, 0, FALSE)), c.ascii) << std::hex << int(c.ch);
        EXPECT_EQ(bool(Latin1().IsInRepertoire(c.ch, 0, FALSE)), c.latin1) << std::hex << int(c.ch);
        EXPECT_EQ(bool(Utf8().IsInRepertoire(c.ch, 0, FALSE)), c.utf8) << std::hex << int(c.ch);
    }
    // A surrogate pair is one character, of the UTF-8 repertoire only.
    EXPECT_FALSE(Ascii().IsInRepertoire(0xD840, 0xDC0B, TRUE));
    EXPECT_FALSE(Latin1().IsInRepertoire(0xD840, 0xDC0B, TRUE));
    // The last argument says that the first two form a pair; D840 DC0B together stand for U+2000B.
    EXPECT_TRUE(Utf8().IsInRepertoire(0xD840, 0xDC0B, TRUE));

    // U+00FC takes two bytes in UTF-8, so it cannot stand in a single-byte group there, although
    // the repertoire contains it. In Latin-1 it is the single byte FC.
    EXPECT_FALSE(Utf8().IsSingleByteCharAllowed(0xFC));
    EXPECT_TRUE(Latin1().IsSingleByteCharAllowed(0xFC));
    for (const CDicomCharacterRepertoire* r : {&Ascii(), &Latin1(), &Utf8()}) {
        EXPECT_EQ(r->GetValueDelimiter(), u'\\');
        EXPECT_EQ(r->GetReplacementChar(), u'#');
        EXPECT_TRUE(r->Encode(QString()).isEmpty());
        EXPECT_TRUE(r->Encode(u"").isEmpty());
    }
    EXPECT_FALSE(Latin1().IsIdeographicGroupSupported());
    EXPECT_TRUE(Utf8().IsIdeographicGroupSupported() && Utf8().IsPhoneticGroupSupported());
}

TEST(DicomCharacterRepertoire, EncodesAndDecodesValues)
{
    const QString name = QStringLiteral("Müller");
    EXPECT_EQ(Latin1().Encode(name), QByteArray("M\xFCller"));
    // The same six characters take 6 bytes in Latin-1 and 7 in UTF-8, where the umlaut becomes C3
    // BC.
    EXPECT_EQ(Latin1().Encode(name).size(), 6);
    EXPECT_EQ(Utf8().Encode(name), QByteArray("M\xC3\xBCller"));
    EXPECT_EQ(Utf8().Encode(name).size(), 7);
    EXPECT_EQ(Latin1().Decode("M\xFCller"), name);
    EXPECT_EQ(Utf8().Decode("M\xC3\xBCller"), name);
    // Characters a code page lacks are substituted, not reported.
    EXPECT_EQ(Ascii().Encode(name), QByteArray("M?ller"));
    EXPECT_EQ(Latin1().Encode(QStringLiteral("\u6C34")), QByteArray("?"));
    // Byte FC is outside ASCII, so decoding gives the replacement character U+FFFD.
    EXPECT_EQ(Ascii().Decode("M\xFCller"), QStringLiteral("M\uFFFDller"));

    // The person-name formatter's bytes.
    CPersonNameRecord r = SingleByte(name, QStringLiteral("Hans"));
    QByteArray bytes;
    // Unlike Encode, which silently writes "?", this route applies the name rules first: a
    // character not allowed in its group becomes "#" and is flagged. Encode can write the umlaut
    // in UTF-8, yet here it is replaced, because it stands in the single-byte group.
    EXPECT_EQ(FormatPersonNameEncoded(&Latin1(), &r, &bytes), 0u);
    EXPECT_EQ(bytes, QByteArray("M\xFCller^Hans"));
    EXPECT_EQ(FormatPersonNameEncoded(&Utf8(), &r, &bytes), PN_NOTSINGLEBYTE | PN_BADCHARACTER | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE);
    EXPECT_EQ(bytes, QByteArray("M#ller^Hans"));
}

TEST(PersonNameRecord, ParseCases)
{
    // The caret counts towards the limit of 64: 31 + 1 + 32 is exactly 64 and passes. The next
    // value, with 65 characters, is flagged but kept whole.
    const QString sixtyFour = QString(31, u'a') + u'^' + QString(32, u'b');
    const QString sixtyFive = QString(65, u'c');
    struct Case {
        const char* name;
        const CDicomCharacterRepertoire* rep;
        QString value;
        QString record;
        DWORD flags;
    };
    // Surplus parts are dropped in two ways: a sixth component is flagged, a fourth group is not.
    // Trailing "=" signs are no problem, but a group the repertoire does not support is flagged
    // and left empty in the record. The last case holds a character made of two UTF-16 units,
    // which must not be split or reported.
    const Case cases[] = {
        {"family^given", &Latin1(), QStringLiteral("Doe^John"), QStringLiteral("Doe^John^^^|^^^^|^^^^"), 0},
        {"one trailing =", &Latin1(), QStringLiteral("Doe^John="), QStringLiteral("Doe^John^^^|^^^^|^^^^"), 0},
        {"== kept apart", &Latin1(), QStringLiteral("Doe^John=="), QStringLiteral("Doe^John^^^|^^^^|^^^^"), 0},
        {"ideographic group without support", &Latin1(), QStringLiteral("=Yamada"), kEmptyGroups, 0x204100},
        {"ideographic groups", &Utf8(), QStringLiteral("Yamada^Tarou=山田^太郎=やまだ^たろう"),
         QStringLiteral("Yamada^Tarou^^^|山田^太郎^^^|やまだ^たろう^^^"), 0},
        {"empty ideographic, phonetic present", &Utf8(), QStringLiteral("Doe^John==ドウ"),
         QStringLiteral("Doe^John^^^|^^^^|ドウ^^^^"), 0},
        {"five components", &Latin1(), QStringLiteral("A^B^C^D^E"), QStringLiteral("A^B^C^D^E|^^^^|^^^^"), 0},
        {"sixth component", &Latin1(), QStringLiteral("A^B^C^D^E^F"), QStringLiteral("A^B^C^D^E|^^^^|^^^^"), 0x3004},
        {"64 characters", &Latin1(), sixtyFour, QString(31, u'a') + u'^' + QString(32, u'b') + QStringLiteral("^^^|^^^^|^^^^"), 0},
        {"65 characters", &Latin1(), sixtyFive, sixtyFive + QStringLiteral("^^^^|^^^^|^^^^"),
         PN_MAXCHARS | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"fourth group ignored", &Utf8(), QStringLiteral("a=b=c=d"), QStringLiteral("a^^^^|b^^^^|c^^^^"), 0},
        {"backslash kept, flagged", &Latin1(), QStringLiteral("Do\\e"), QStringLiteral("Do\\e^^^^|^^^^|^^^^"),
         PN_BACKSLASH | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"line feed", &Latin1(), QStringLiteral("Doe^Jo\nhn"), QStringLiteral("Doe^Jo\nhn^^^|^^^^|^^^^"),
         PN_CTRLCHARS | PN_LOC_GIVEN | PN_LOC_SINGLEBYTE},
        {"not in the default repertoire", &Ascii(), QStringLiteral("Müller"), QStringLiteral("Müller^^^^|^^^^|^^^^"),
         PN_NOTINCR | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"not single-byte in UTF-8", &Utf8(), QStringLiteral("Müller"), QStringLiteral("Müller^^^^|^^^^|^^^^"),
         PN_NOTSINGLEBYTE | PN_BADCHARACTER | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"surrogate pair in an ideographic group", &Utf8(), QString::fromUcs4(U"a=\U00020B9F^b"),
         QString::fromUcs4(U"a^^^^|\U00020B9F^b^^^|^^^^"), 0},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that no component of an earlier one can hide a miss.
        CPersonNameRecord r;
        EXPECT_EQ(c.rep->ParsePersonName(c.value, &r), c.flags) << c.name;
        EXPECT_EQ(Dump(r), c.record) << c.name;
    }
}

TEST(PersonNameRecord, ParseLimitsAndNullText)
{
    // A component longer than 128 units is cut; the parse reports the group's 64-character limit.
    CPersonNameRecord r;
    DWORD flags = Latin1().ParsePersonName(QString(200, u'x') + QStringLiteral("^Given"), &r);
    EXPECT_EQ(r.GetComponent(0, CPersonNameGroupRecord::Family), QString(128, u'x'));
    EXPECT_EQ(r.GetComponent(0, CPersonNameGroupRecord::Given), QStringLiteral("Given"));
    // Both components are named: the family name alone runs past 64 characters, so the given name
    // after it lies wholly beyond the limit.
    EXPECT_EQ(flags, PN_MAXCHARS | PN_LOC_FAMILY | PN_LOC_GIVEN | PN_LOC_SINGLEBYTE);

    // A null text reports exactly "NullString" and leaves the record alone.
    r = SingleByte(QStringLiteral("Keep"));
    // The cast gives the null pointer the type of a text pointer, so that the overload taking one
    // is called.
    EXPECT_EQ(Latin1().ParsePersonName(static_cast<const QString*>(nullptr), &r), PN_NULLSTRING);
    EXPECT_EQ(r.GetComponent(0, 0), QStringLiteral("Keep"));

    // Without an error list the parse stops at the first group with a problem.
    CPersonNameRecord stop;
    QString value = QStringLiteral("Do\\e=b=c");
    // The backslash in the first group ends the parse, so "b" and "c" never reach the record.
    EXPECT_EQ(ParsePNValue(Utf8(), &value, &stop, nullptr), PN_BACKSLASH | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE);
    EXPECT_EQ(Dump(stop), QStringLiteral("Do\\e^^^^|^^^^|^^^^"));
    PNErrorList list;
    // With a list to collect problems, the parse goes on to the end and fills the later groups
    // too.
    ParsePNValue(Utf8(), &value, &stop, &list);
    EXPECT_EQ(Dump(stop), QStringLiteral("Do\\e^^^^|b^^^^|c^^^^"));
    ASSERT_FALSE(list.empty());
    // The index counts from 0: in "Do\e" the backslash is at 2. The text form below pads the
    // component name and the index with blanks to line up entries.
    EXPECT_EQ(list[0].m_nIndex, 2);
    EXPECT_EQ(list[0].GetText(), QStringLiteral("CG(SingleByte); C(FamilyName      ); Char(\\); Index(   2); Err(Backslash)"));
}

TEST(PersonNameRecord, SettersCutAt128AndGroupSettersStopAtTheFirstMiss)
{
    CPersonNameRecord r;
    EXPECT_TRUE(r.SetComponent(0, 0, QString(128, u'a')));
    // False means that the text was cut, not that it was refused: the first 128 of the 129
    // characters replace the old value. A null view, by contrast, is valid and empties the
    // component.
    EXPECT_FALSE(r.SetComponent(0, 0, QString(129, u'b')));
    EXPECT_EQ(r.GetComponent(0, 0), QString(128, u'b'));
    EXPECT_TRUE(r.SetComponent(0, 0, QStringView()));
    EXPECT_EQ(r.GetComponent(0, 0), QString());

    r.Clear();
    r.SetComponent(0, CPersonNameGroupRecord::Suffix, u"old");
    // The family name is too long, so it is stored cut to 128 and the call ends there. The suffix
    // comes later in the order and keeps "old", which leaves the group partly updated after a
    // false result.
    EXPECT_FALSE(r.SetSingleByteGroup(u"Dr", u"John", u"Q", QString(200, u'f'), u"Jr"));
    EXPECT_EQ(r.GetComponent(0, CPersonNameGroupRecord::Prefix), QStringLiteral("Dr"));
    EXPECT_EQ(r.GetComponent(0, CPersonNameGroupRecord::Family).size(), 128);
    EXPECT_EQ(r.GetComponent(0, CPersonNameGroupRecord::Suffix), QStringLiteral("old"));
    // Groups are numbered 0 to 2, so 3 is refused even though its texts are empty.
    EXPECT_FALSE(r.SetGroup(3, u"", u"", u"", u"", u""));
}

TEST(PersonNameRecord, FormatCases)
{
    // Builds a record with just a family name in each group, in the order single-byte,
    // ideographic, phonetic.
    auto three = [](const QString& sb, const QString& id, const QString& ph) {
        CPersonNameRecord r;
        r.SetSingleByteGroup(QString(), QString(), QString(), sb, QString());
        r.SetIdeographicGroup(QString(), QString(), QString(), id, QString());
        r.SetPhoneticGroup(QString(), QString(), QString(), ph, QString());
        return r;
    };
    CPersonNameRecord withGiven = SingleByte(QStringLiteral("Doe"), QStringLiteral("John"));
    CPersonNameRecord ideographicAndPhonetic;
    ideographicAndPhonetic.SetSingleByteGroup(u"", u"Tarou", u"", u"Yamada", u"");
    ideographicAndPhonetic.SetIdeographicGroup(u"", u"太郎", u"", u"山田", u"");
    ideographicAndPhonetic.SetPhoneticGroup(u"", u"たろう", u"", u"やまだ", u"");
    // Starts from Doe^John and leaves the ideographic group empty, so the value needs "==" to keep
    // the phonetic group in third place.
    CPersonNameRecord phoneticOnly = withGiven;
    phoneticOnly.SetPhoneticGroup(u"", u"", u"", u"ドウ", u"");
    // 60 + 1 + 6 makes 67 characters, three too many. The formatter keeps 60 + 1 + 3 = 64, which
    // leaves "ghi" of the given name.
    CPersonNameRecord overBudget = SingleByte(QString(60, u'f'), QStringLiteral("ghijkl"));

    struct Case {
        const char* name;
        const CDicomCharacterRepertoire* rep;
        CPersonNameRecord record;
        QString value;
        DWORD flags;
    };
    // Separators are written as far as something follows them: "Doe^^^^Jr" keeps its empty middle
    // parts, while empty parts at the end vanish. A caret, equals sign or backslash inside a
    // component would be read back as structure or as a value delimiter, so it becomes "#". In the
    // last case the ideographic group gets 63 characters, one less than the first group's 64.
    const Case cases[] = {
        {"family and suffix", &Latin1(), SingleByte(QStringLiteral("Doe"), QString(), QStringLiteral("Jr")),
         QStringLiteral("Doe^^^^Jr"), 0},
        {"given only", &Latin1(), SingleByte(QString(), QStringLiteral("John")), QStringLiteral("^John"), 0},
        {"trailing blank dropped", &Latin1(), SingleByte(QStringLiteral("Doe "), QStringLiteral("John ")),
         QStringLiteral("Doe^John"), 0},
        {"three groups", &Utf8(), ideographicAndPhonetic, QStringLiteral("Yamada^Tarou=山田^太郎=やまだ^たろう"), 0},
        {"== kept before a phonetic group", &Utf8(), phoneticOnly, QStringLiteral("Doe^John==ドウ"), 0},
        {"empty later groups dropped", &Utf8(), withGiven, QStringLiteral("Doe^John"), 0},
        {"caret in a component", &Latin1(), SingleByte(QStringLiteral("Doe"), QStringLiteral("Jo^hn")),
         QStringLiteral("Doe^Jo#hn"), PN_CARET | PN_BADCHARACTER | PN_LOC_GIVEN | PN_LOC_SINGLEBYTE},
        {"equals in a component", &Latin1(), SingleByte(QStringLiteral("A=B")), QStringLiteral("A#B"),
         PN_EQUALS | PN_BADCHARACTER | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"backslash in a component", &Latin1(), SingleByte(QStringLiteral("A\\B")), QStringLiteral("A#B"),
         PN_BACKSLASH | PN_BADCHARACTER | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"not single-byte in UTF-8", &Utf8(), SingleByte(QStringLiteral("Müller")), QStringLiteral("M#ller"),
         PN_NOTSINGLEBYTE | PN_BADCHARACTER | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"not in the default repertoire", &Ascii(), SingleByte(QStringLiteral("Müller")), QStringLiteral("M#ller"),
         PN_NOTINCR | PN_BADCHARACTER | PN_LOC_FAMILY | PN_LOC_SINGLEBYTE},
        {"ideographic group without support", &Latin1(), three(QStringLiteral("Doe"), QStringLiteral("山田"), QString()),
         QStringLiteral("Doe"), PN_IDEOGRAPHIC_NOT_SUPPORTED | PN_LOC_FAMILY | PN_LOC_IDEOGRAPHIC},
        {"64-character budget", &Latin1(), overBudget, QString(60, u'f') + QStringLiteral("^ghi"),
         PN_MAXCHARS | PN_LOC_GIVEN | PN_LOC_SINGLEBYTE},
        {"ideographic budget of 63", &Utf8(), three(QStringLiteral("a"), QString(64, u'x'), QString()),
         QStringLiteral("a=") + QString(63, u'x'), PN_MAXCHARS | PN_LOC_FAMILY | PN_LOC_IDEOGRAPHIC},
    };
    for (const Case& c : cases) {
        QString out;
        EXPECT_EQ(c.rep->FormatPersonName(&c.record, &out), c.flags) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }

    // Parsing the formatted value gives the record back.
    QString value;
    // The record chosen has nothing that formatting changes. Replaced characters, dropped trailing
    // blanks or cut text would not come back from the value.
    Utf8().FormatPersonName(&ideographicAndPhonetic, &value);
    CPersonNameRecord back;
    EXPECT_EQ(Utf8().ParsePersonName(value, &back), 0u);
    EXPECT_EQ(Dump(back), Dump(ideographicAndPhonetic));

    // A missing output string is reported with the same flag as a missing input text in the parse.
    EXPECT_EQ(Latin1().FormatPersonName(&withGiven, nullptr), PN_NULLSTRING);
}

TEST(PersonNameRecord, FormatNeverExceedsTheBuffer)
{
    CPersonNameRecord r = SingleByte(QStringLiteral("Doe"), QStringLiteral("John"));
    // The formatter is told of 5 units, so the sixth is a guard: it must still hold "!"
    // afterwards. The fill also shows whether a terminator was written, since reading the buffer
    // back stops at the first zero.
    char16_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'!');
    PNErrorList list;
    DWORD flags = FormatPNValue(Latin1(), r, buffer, 5, &list);
    // The 5 units include the terminator, so "Doe^" would leave no room for even one letter of the
    // given name. The caret is then not left dangling at the end.
    EXPECT_EQ(QString::fromUtf16(buffer), QStringLiteral("Doe"));
    EXPECT_EQ(buffer[5], u'!');
    // PN_MAXOUTSTRING stands for the caller's buffer being full, as opposed to PN_MAXCHARS for the
    // length limit of a group.
    EXPECT_EQ(flags, PN_MAXOUTSTRING | PN_LOC_GIVEN | PN_LOC_SINGLEBYTE);
    EXPECT_EQ(list.size(), 4u);  // every character of the given name that did not fit
}
