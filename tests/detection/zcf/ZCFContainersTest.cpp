/*
 * Pins the byte layout and the reallocation rules of the bit mask and the point lists by reading
 * their public fields directly. Both keep their contents when asked again for the size they
 * already have, and give them up for another size. The mask cases work out byte positions by hand;
 * the list cases also look at slots that no Append has reached.
 */
#include "detection/zcf/BitVolume.h"
#include "detection/zcf/ZCFPointList.h"

#include <gtest/gtest.h>

TEST(ZCFBitVolume, RowsRoundUpToWholeBytesAndBitsAreLsbFirst)
{
    CBitVolume mask;
    ASSERT_TRUE(mask.Allocate(8, 3, 2));
    EXPECT_EQ(mask.m_nBytesPerRow, 1);
    EXPECT_EQ(mask.m_nBytesPerPlane, 3);

    ASSERT_TRUE(mask.Allocate(9, 3, 2));
    EXPECT_EQ(mask.m_nBytesPerRow, 2);
    EXPECT_EQ(mask.m_nBytesPerPlane, 6);
    mask.Clear();
    mask.SetBit(0, 1, 1, true);
    mask.SetBit(8, 1, 1, true);
    mask.SetBit(3, 2, 0, true);
    // The byte offset in a plane is y * bytes per row + x / 8: row 1 starts at 1 * 2 = 2, and (3,
    // 2) lies at 2 * 2 + 0 = 4 with the bit 1 << 3 = 0x08.
    EXPECT_EQ(mask.m_ppPlanes[1][2], 0x01);   // bit 0 of row 1's first byte
    EXPECT_EQ(mask.m_ppPlanes[1][3], 0x01);   // x = 8 opens the row's second byte
    EXPECT_EQ(mask.m_ppPlanes[0][4], 0x08);
    EXPECT_TRUE(mask.GetBit(8, 1, 1));
    EXPECT_FALSE(mask.GetBit(7, 1, 1));
    mask.SetBit(8, 1, 1, false);
    EXPECT_FALSE(mask.GetBit(8, 1, 1));
    EXPECT_TRUE(mask.GetBit(0, 1, 1));
}

TEST(ZCFBitVolume, SameSizesKeepTheBitsOtherSizesReplaceThePlanes)
{
    CBitVolume mask;
    ASSERT_TRUE(mask.Allocate(16, 4, 3));
    mask.Clear();
    mask.SetBit(5, 2, 1, true);
    BYTE** planes = mask.m_ppPlanes;
    ASSERT_TRUE(mask.Allocate(16, 4, 3));
    EXPECT_EQ(mask.m_ppPlanes, planes);
    EXPECT_TRUE(mask.GetBit(5, 2, 1));

    // Another size: new planes of the new size (the old ones are freed, the sanitizer would see a leak otherwise).
    ASSERT_TRUE(mask.Allocate(16, 4, 4));
    EXPECT_EQ(mask.m_nPlanes, 4);
    mask.Clear();
    EXPECT_FALSE(mask.GetBit(5, 2, 1));

    // A refused size also drops the 16 x 4 x 4 planes held before, so a caller cannot go on using
    // the old mask after a false result.
    EXPECT_FALSE(mask.Allocate(-1, 4, 4));
    EXPECT_EQ(mask.m_ppPlanes, nullptr);
    EXPECT_EQ(mask.m_nWidth, 0);
    mask.Clear();   // nothing to clear, no crash
    mask.Free();
    EXPECT_EQ(mask.m_nBytesPerPlane, 0);
}

TEST(ZCFPointList, ReserveKeepsTheCountOnlyForTheSameCapacity)
{
    CZCFPointList list;
    ASSERT_TRUE(list.Reserve(3));
    EXPECT_EQ(list.m_nCapacity, 3);
    EXPECT_EQ(list.m_nCount, 0);
    // Slot 2 is still beyond the count; a new capacity presets its slots to x = -1.
    EXPECT_EQ(list.m_pPoints[2].x, -1.0f);
    EXPECT_EQ(list.m_pPoints[2].nx, 0.0f);

    EXPECT_TRUE(list.Append({1, 2, 3, 0.6f, 0.8f}));
    EXPECT_TRUE(list.Append({4, 5, 6, 0, 1}));
    ASSERT_TRUE(list.Reserve(3));
    EXPECT_EQ(list.m_nCount, 2);
    EXPECT_EQ(list.m_pPoints[1].y, 5.0f);

    // One more than before is another capacity: the two points are lost and slot 0, which held x =
    // 1, is preset again.
    ASSERT_TRUE(list.Reserve(4));
    EXPECT_EQ(list.m_nCount, 0);
    EXPECT_EQ(list.m_pPoints[0].x, -1.0f);
    EXPECT_EQ(list.m_pPoints[0].z, 0.0f);

    ASSERT_TRUE(list.Reserve(1));
    EXPECT_TRUE(list.Append({}));
    EXPECT_FALSE(list.Append({}));   // a full list takes no more
    EXPECT_EQ(list.m_nCount, 1);
}

TEST(ZCFPointList, ArrayOfEmptyListsAndReallocation)
{
    CZCFPointListArray lists;
    // The capacity of each list comes first, then the number of lists; capacity 0 is a valid
    // request.
    ASSERT_TRUE(lists.Allocate(0, 5));
    EXPECT_EQ(lists.m_nCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lists.m_pLists[i].m_nCapacity, 0);
        EXPECT_EQ(lists.m_pLists[i].m_nCount, 0);
    }
    ASSERT_TRUE(lists.Allocate(7, 2));
    EXPECT_EQ(lists.m_nCount, 2);
    EXPECT_EQ(lists.m_pLists[1].m_nCapacity, 7);
    EXPECT_EQ(lists.m_pLists[1].m_pPoints[6].x, -1.0f);
    lists.Free();
    EXPECT_EQ(lists.m_pLists, nullptr);
    EXPECT_EQ(lists.m_nCount, 0);
}
