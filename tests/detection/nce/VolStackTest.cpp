/*
 * Checks the voxel stack in its two modes, owning its slices or viewing slices the caller owns,
 * and then the point path. Owned stacks go through allocate, fill, address and free for four
 * element types, and refused sizes must leave the stack empty. Views must write through to the
 * caller's memory and leave it usable afterwards. The path test depends on order: GetFirst starts
 * a walk, GetNext continues it, and RemoveAll ends it.
 */
#include "detection/nce/PointPath.h"
#include "detection/nce/VolStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

using LibImage::CPt3Df;
using LibImage::CVolStack;
using LibImage::CVolStackIndexError;

namespace {

template <typename T>
void CheckOwnedStack(T value)
{
    CVolStack<T> stack;
    ASSERT_TRUE(stack.Allocate(10, 7, 3));
    EXPECT_FALSE(stack.m_bExternal);
    EXPECT_EQ(70, stack.m_nPlaneSize);
    stack.Fill(value);
    EXPECT_EQ(value, *stack.At(9, 6, 2));
    *stack.At(3, 4, 1) = T(0);
    // Samples lie row by row within a slice, so (3, 4) is element 43 of the 70 in slice 1.
    EXPECT_EQ(T(0), stack.m_ppData[1][3 + 4 * 10]);
    stack.Zero();
    EXPECT_EQ(T(0), *stack.At(NCEPoint16{9, 6, 2}));
    // Filled with the value again so that the zero checked below must come from Fill(T(0)), not
    // from the earlier Zero().
    stack.Fill(value);
    stack.Fill(T(0));
    EXPECT_EQ(T(0), *stack.At(0, 0, 0));
    stack.Free();
    EXPECT_EQ(nullptr, stack.m_ppData);
    EXPECT_EQ(0, stack.m_sx);
    EXPECT_EQ(0, stack.m_sy);
    EXPECT_EQ(0, stack.m_sz);
    EXPECT_EQ(0, stack.m_nPlaneSize);
}

} // namespace

TEST(VolStack, OwnedStacksOfEveryElementTypeAllocateFillAddressAndFree)
{
    // 200 and 60000 exceed the signed range of their widths, and 2.5 has a fraction, so a wrong
    // conversion would show.
    CheckOwnedStack<std::uint8_t>(200);
    CheckOwnedStack<std::int16_t>(-1234);
    CheckOwnedStack<std::uint16_t>(60000);
    CheckOwnedStack<float>(2.5f);

    // Refused sizes keep nothing, also after an earlier allocation.
    CVolStack<std::int16_t> stack;
    ASSERT_TRUE(stack.Allocate(4, 4, 4));
    // 65536 x 65536 is 2^32, which does not fit a 32-bit plane size although both sides are
    // positive.
    for (auto [sx, sy, sz] : {std::tuple{0, 4, 4}, std::tuple{4, -1, 4}, std::tuple{4, 4, 0}, std::tuple{65536, 65536, 1}}) {
        EXPECT_FALSE(stack.Allocate(sx, sy, sz)) << sx << "x" << sy << "x" << sz;
        EXPECT_EQ(nullptr, stack.m_ppData);
        EXPECT_EQ(0, stack.m_sx + stack.m_sy + stack.m_sz + stack.m_nPlaneSize);
    }
}

TEST(VolStack, AViewReadsTheCallersSlicesAndNeverFreesThem)
{
    std::vector<std::int16_t> a(6 * 5, 11), b(6 * 5, 22);
    std::int16_t* slices[2] = {a.data(), b.data()};
    {
        CVolStack<std::int16_t> view(slices, 6, 5, 2);
        EXPECT_TRUE(view.m_bExternal);
        EXPECT_EQ(22, *view.At(5, 4, 1));
        *view.At(1, 2, 0) = -7;
        view.Free();
        EXPECT_FALSE(view.m_bExternal);
        EXPECT_EQ(0, view.m_sz);
    }
    {
        CVolStack<std::int16_t> view(slices, 6, 5, 2);
    } // destroyed as a view
    EXPECT_EQ(slices[0], a.data());
    // The -7 written through the first view is in the caller's vector, at element 13.
    EXPECT_EQ(-7, a[1 + 2 * 6]);
    EXPECT_EQ(22, b.back());

    CVolStack<std::int16_t> none(nullptr, 6, 5, 2);
    EXPECT_EQ(0, none.m_sz);
    EXPECT_FALSE(none.m_bExternal);
}

TEST(VolStack, AnIndexOutsideTheStackThrowsInsteadOfReading)
{
    CVolStack<std::uint8_t> stack;
    ASSERT_TRUE(stack.Allocate(10, 10, 3));
    // Each axis is checked by itself: x = 10 in row 0 would still land inside the plane, on (0,
    // 1).
    const int cases[][3] = {{-1, 0, 0}, {10, 0, 0}, {0, -1, 0}, {0, 10, 0}, {0, 0, -1}, {0, 0, 3}, {10, 10, 3}};
    for (const auto& c : cases)
        EXPECT_THROW(stack.At(c[0], c[1], c[2]), CVolStackIndexError) << c[0] << "," << c[1] << "," << c[2];
    EXPECT_THROW(stack.At(NCEPoint16{0, 0, 3}), CVolStackIndexError);
    const CVolStack<std::uint8_t>& constant = stack;
    EXPECT_THROW(constant.At(0, 10, 0), CVolStackIndexError);
    EXPECT_NO_THROW(stack.At(9, 9, 2));

    CVolStack<float> empty;
    try {
        empty.At(0, 0, 0);
        ADD_FAILURE() << "an empty stack has no sample";
    } catch (const std::out_of_range& e) {
        // Caught as std::out_of_range, so callers need not know the stack's own error type.
        EXPECT_EQ(std::string("VolStack: (ix>=0) && (ix<m_sx) && (iy>=0) && (iy<m_sy) && (iz>=0) && (iz<m_sz)"), e.what());
    }
}

TEST(PointPath, WalksAddsOverwritesAndEmpties)
{
    CPointPath path;
    const CPt3Df untouched{-1.0f, -2.0f, -3.0f};
    CPt3Df p = untouched;
    EXPECT_FALSE(path.GetFirst(p));
    EXPECT_FALSE(path.GetNext(p));
    EXPECT_EQ(untouched, p);

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(1, path.Add({float(i), 2.0f * i, 0.5f}));
    EXPECT_EQ(3, path.GetCount());
    EXPECT_TRUE(path.SetAt(1, {7.0f, 8.0f, 9.0f}));
    EXPECT_FALSE(path.SetAt(3, {1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(path.SetAt(-1, {1.0f, 1.0f, 1.0f}));

    std::vector<CPt3Df> walked;
    for (bool more = path.GetFirst(p); more; more = path.GetNext(p))
        walked.push_back(p);
    EXPECT_EQ((std::vector<CPt3Df>{{0.0f, 0.0f, 0.5f}, {7.0f, 8.0f, 9.0f}, {2.0f, 4.0f, 0.5f}}), walked);
    // Reset because p still holds a walked point; a failed GetNext must leave its argument alone.
    p = untouched;
    EXPECT_FALSE(path.GetNext(p)); // after the last point
    EXPECT_EQ(untouched, p);

    path.RemoveAll();
    EXPECT_EQ(0, path.GetCount());
    EXPECT_FALSE(path.GetFirst(p));
    EXPECT_FALSE(path.GetNext(p));

    const NCEPoint16 a{10, 20, 30}, b{3, -4, 5};
    EXPECT_EQ((NCEPoint16{7, 24, 25}), a - b);
    EXPECT_EQ((NCEPoint16{13, 16, 35}), a + b);
}
