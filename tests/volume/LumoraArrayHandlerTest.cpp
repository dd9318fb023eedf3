#include "volume/LumoraArrayHandler.h"

#include <gtest/gtest.h>

TEST(LumoraArrayHandler, ReuseRefillAndReplace)
{
    short fill = -1000;
    CLumoraArrayHandler h(&fill);
    short* a = h.GetArray(nullptr, 4, 3, 2, 2, QStringLiteral("MPR raw"));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(a[i], -1000);
    a[5] = 7;
    EXPECT_EQ(h.GetArray(a, 4, 3, 2, 0, QStringLiteral("renamed")), a);
    EXPECT_EQ(a[5], 7);  // init 0 keeps the contents
    EXPECT_EQ(h.Find(a)->name, QStringLiteral("renamed"));
    EXPECT_EQ(h.GetArray(a, 4, 3, 2, 1, QStringLiteral("x")), a);
    EXPECT_EQ(a[5], 0);

    short* b = h.GetArray(a, 8, 3, 2, 0, QStringLiteral("bigger"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(h.GetCount(), 1u);
    EXPECT_EQ(h.Find(b)->width, 8);

    // An unregistered buffer is neither freed nor registered.
    short own[4] = {1, 2, 3, 4};
    short* c = h.GetArray(own, 2, 2, 2, 0, QStringLiteral("c"));
    EXPECT_NE(c, own);
    EXPECT_EQ(h.GetCount(), 2u);
    EXPECT_EQ(h.FreeArray(own), nullptr);
    EXPECT_EQ(h.GetCount(), 2u);
    EXPECT_EQ(h.FreeArray(c), nullptr);
    EXPECT_EQ(h.GetCount(), 1u);
}

TEST(LumoraArrayHandler, FillStaysInsideAndSizesAreBytes)
{
    short fill = 5;
    CLumoraArrayHandler h(&fill);
    // Four bytes per element: only the first half of the buffer (width x height shorts) is filled.
    short* four = h.GetArray(nullptr, 2, 2, 4, 1, QStringLiteral("bgra"));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(h.GetArray(four, 2, 2, 4, 2, QStringLiteral("bgra")), four);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four[i], 5);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(four[i], 0);

    // One byte per element: the 16-bit fill must not run past the buffer (the sanitizer watches), and asking the
    // same buffer for two bytes per element gives a new, large enough one.
    short* bytes = h.GetArray(nullptr, 3, 3, 1, 2, QStringLiteral("mask"));
    ASSERT_NE(bytes, nullptr);
    short* wider = h.GetArray(bytes, 3, 3, 2, 2, QStringLiteral("mask"));
    ASSERT_NE(wider, nullptr);
    EXPECT_GE(h.Find(wider)->byteSize, 18u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(wider[i], 5);

    EXPECT_EQ(h.GetArray(nullptr, -1, 3, 2, 0, QStringLiteral("bad")), nullptr);
}

TEST(LumoraArrayHandler, HoldsAtMostOneRecordPastTheLimit)
{
    short fill = 0;
    CLumoraArrayHandler h(&fill);
    for (std::size_t i = 0; i <= CLumoraArrayHandler::kMaxRecords; ++i)
        ASSERT_NE(h.GetArray(nullptr, 1, 1, 2, 0, QStringLiteral("n")), nullptr) << i;
    EXPECT_EQ(h.GetCount(), CLumoraArrayHandler::kMaxRecords + 1);
    EXPECT_EQ(h.GetArray(nullptr, 1, 1, 2, 0, QStringLiteral("refused")), nullptr);
}
