/*
 * Checks how the DICOM character set settings are read, cached and turned into an order of the
 * three name groups (0 single-byte, 1 ideographic, 2 phonetic). Some tests build settings straight
 * from given texts and leave the cache alone; the others use the getters, which load the common
 * settings once and then answer from the cache. Setters write to the stored settings only, so a
 * new value shows after the next cache reset. The hook registered below resets the cache between
 * tests, which the load counts rely on.
 */
#include "core/DicomCharacterRepertoire.h"
#include "core/DicomCharsetSettings.h"
#include "core/RegistrySettings.h"
#include "tests/support/Sandbox.h"

#include <QHash>

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

// Every test of this program starts with an empty settings cache.
const bool kResetHook = (vx::test::AddResetHook(&ResetDicomCharsetSettingsCache), true);

// The lookup's return value separates an absent setting from a stored one: false leaves the
// default in place, while a stored text is converted even when it holds no number.
DicomCharsetSettings FromStored(const QHash<QString, QString>& stored)
{
    return DicomCharsetSettingsFromValues([&](const QString& name, QString& text) {
        auto it = stored.constFind(name);
        if (it == stored.constEnd())
            return false;
        text = *it;
        return true;
    });
}

// The slots start at -1, which is no group index, so a position that MakePNGroupOrder failed to
// fill would show up in the comparison.
std::vector<int> Order(const int priorities[3])
{
    int order[3] = {-1, -1, -1};
    MakePNGroupOrder(priorities, order);
    return {order[0], order[1], order[2]};
}

} // namespace

TEST(DicomCharsetSettings, DefaultsWhenNothingIsStored)
{
    EXPECT_EQ(GetDicomCharacterRepertoireName(), QStringLiteral("ISO_IR 100"));
    EXPECT_EQ(GetDicomCharacterRepertoire(), CDicomCharacterRepertoire::FindByNameA("ISO_IR 100"));
    EXPECT_TRUE(IsPNSingleByteAvailable());
    EXPECT_FALSE(IsPNIdeographicAvailable());
    EXPECT_FALSE(IsPNPhoneticAvailable());
    EXPECT_EQ(GetPNSingleBytePriority(), 2);
    EXPECT_EQ(GetPNIdeographicPriority(), 1);
    EXPECT_EQ(GetPNPhoneticPriority(), 0);
    int order[3];
    GetPNGroupOrder(order);
    // The lowest priority value comes first: phonetic has 0, ideographic 1 and single-byte 2,
    // hence the groups 2, 1, 0.
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{2, 1, 0}));
    // Group indexes run from 0 to 2. One outside that range answers FALSE or 0 instead of reading
    // past the arrays.
    EXPECT_FALSE(IsPNGroupAvailable(3));
    EXPECT_EQ(GetPNGroupPriority(-1), 0);
    EXPECT_EQ(GetLatin1RepertoireName(), QStringLiteral("ISO_IR 100"));
    EXPECT_EQ(GetUTF8RepertoireName(), QStringLiteral("ISO_IR 192"));
}

TEST(DicomCharsetSettings, StoredTextsAreReadAsTheCommonSettingsStoreThem)
{
    DicomCharsetSettings s = FromStored({
        {QString::fromUtf16(kCharacterRepertoireValue), QStringLiteral("ISO_IR 192")},
        {QString::fromUtf16(kPNSingleByteAvailableValue), QStringLiteral("letters")},
        {QString::fromUtf16(kPNIdeographicAvailableValue), QStringLiteral("2")},
        {QString::fromUtf16(kPNSingleBytePriorityValue), QStringLiteral("0")},
        {QString::fromUtf16(kPNIdeographicPriorityValue), QStringLiteral(" 1x")},
        {QString::fromUtf16(kPNPhoneticPriorityValue), QStringLiteral("2")},
    });
    EXPECT_EQ(s.strRepertoireName, QStringLiteral("ISO_IR 192"));
    EXPECT_EQ(CDicomCharacterRepertoire::FindByName(s.strRepertoireName), CDicomCharacterRepertoire::FindByNameA("ISO_IR 192"));
    EXPECT_FALSE(s.bAvailable[0]);  // letters read as 0
    EXPECT_TRUE(s.bAvailable[1]);   // any number but 0
    EXPECT_FALSE(s.bAvailable[2]);  // absent: default
    // Leading blanks and trailing letters do not spoil a number: " 1x" reads as 1, so the
    // priorities are 0, 1, 2.
    EXPECT_EQ(Order(s.nPriority), (std::vector<int>{0, 1, 2}));

    DicomCharsetSettings odd = FromStored({
        {QString::fromUtf16(kCharacterRepertoireValue), QString(300, u'X')},
        {QString::fromUtf16(kPNSingleBytePriorityValue), QStringLiteral("abc")},
    });
    // An overlong name is cut to 255 characters. A stored priority without digits becomes 0, not
    // the default 2, and so moves its group to the front.
    EXPECT_EQ(odd.strRepertoireName.size(), 255);
    EXPECT_EQ(odd.nPriority[0], 0);

    // A stored name that no repertoire has stays as it is; its repertoire is null.
    DicomCharsetSettings unknown;
    unknown.strRepertoireName = QStringLiteral("ISO_IR 144");
    SetDicomCharsetSettingsForTest(unknown);
    EXPECT_EQ(GetDicomCharacterRepertoireName(), QStringLiteral("ISO_IR 144"));
    EXPECT_EQ(GetDicomCharacterRepertoire(), nullptr);
}

TEST(DicomCharsetSettings, PreferenceOrderNamesEachGroupOnce)
{
    struct Case {
        int priorities[3];  // single-byte, ideographic, phonetic
        std::vector<int> order;
    };
    // Each result lists groups by position, not positions by group. The priorities {1, 2, 0} show
    // the difference: phonetic has 0 and leads, single-byte follows with 1, ideographic ends with
    // 2, giving {2, 0, 1}.
    const Case cases[] = {
        {{2, 1, 0}, {2, 1, 0}}, {{0, 1, 2}, {0, 1, 2}}, {{1, 2, 0}, {2, 0, 1}},
        // Values the Setup dialog never stores: ordered by value, ties to the lower group index.
        {{5, 5, -1}, {2, 0, 1}}, {{0, 0, 0}, {0, 1, 2}}, {{7, 3, 9}, {1, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Order(c.priorities), c.order);
}

TEST(DicomCharsetSettings, CacheIsLoadedOnceAndSettersDoNotTouchIt)
{
    // Nothing is loaded before the first getter runs. The count then stays at 1 through the
    // setters and the later getters.
    EXPECT_EQ(GetDicomCharsetSettingsLoadCount(), 0);
    EXPECT_EQ(GetDicomCharacterRepertoireName(), QStringLiteral("ISO_IR 100"));
    SetDicomCharacterRepertoireName(QStringLiteral("ISO_IR 192"));
    SetPNSingleBytePriority(0);
    EXPECT_EQ(GetDicomCharacterRepertoireName(), QStringLiteral("ISO_IR 100"));
    EXPECT_EQ(GetPNSingleBytePriority(), 2);
    EXPECT_EQ(GetDicomCharsetSettingsLoadCount(), 1);
}

TEST(DicomCharsetSettings, TwoThreadsAtTheFirstUseLoadOnce)
{
    // One race may happen to run in sequence, so it is repeated. The reset also sets the load
    // count back, which is why 1 is expected in every round.
    for (int round = 0; round < 50; ++round) {
        ResetDicomCharsetSettingsCache();
        constexpr int kThreads = 2;
        std::latch start(kThreads);
        std::vector<QString> names(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The latch releases both threads together, so that they meet at the unloaded cache.
            // The index t is captured by value because the loop goes on changing it, and each
            // thread writes only its own element of names, so no lock is needed.
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                int order[3];
                GetPNGroupOrder(order);
                names[t] = GetDicomCharacterRepertoireName();
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(GetDicomCharsetSettingsLoadCount(), 1) << "round " << round;
        for (const QString& n : names)
            EXPECT_EQ(n, QStringLiteral("ISO_IR 100"));
    }
}

TEST(DicomCharsetSettings, StoredInTheCommonSettingsAndReadOncePerProcess)
{
    // This write has to come before the first getter, which would otherwise fill the cache with
    // the default name.
    ASSERT_TRUE(WriteCommonSetting(QString::fromUtf16(kDicomSettingsSection),
                                   QString::fromUtf16(kCharacterRepertoireValue), QStringLiteral("ISO_IR 192")));
    EXPECT_EQ(GetDicomCharacterRepertoire(), CDicomCharacterRepertoire::FindByNameA("ISO_IR 192"));

    // A setter stores the value; this process keeps what it loaded until its cache is reset.
    EXPECT_TRUE(SetPNPhoneticPriority(2));
    EXPECT_TRUE(SetPNSingleBytePriority(0));
    EXPECT_EQ(GetPNPhoneticPriority(), 0);
    QString stored;
    // Reading the common settings directly shows that the setter did store 2, although the getter
    // above still answers 0.
    ASSERT_TRUE(ReadCommonSetting(QString::fromUtf16(kDicomSettingsSection),
                                  QString::fromUtf16(kPNPhoneticPriorityValue), stored));
    EXPECT_EQ(stored, QStringLiteral("2"));
    ResetDicomCharsetSettingsCache();
    EXPECT_EQ(GetPNPhoneticPriority(), 2);
    EXPECT_EQ(GetPNSingleBytePriority(), 0);
    int order[3];
    GetPNGroupOrder(order);
    EXPECT_EQ(order[0], 0);  // priority 0 comes first: single-byte now
}
