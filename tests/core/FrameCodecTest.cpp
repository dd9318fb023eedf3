#include "core/FrameCodec.h"

#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 64;
constexpr int kH = 64;
constexpr std::size_t kCount = kW * kH;

// A CT-like frame: a smooth field from air to bone with a few extreme and negative samples.
std::vector<short> CtFrame()
{
    std::vector<short> f(kCount);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[y * kW + x] = static_cast<short>(-1000 + 30 * x + 17 * y + ((x * y) % 13));
    f[0] = -32768;
    f[1] = 32767;
    f[2] = -1;
    f[kCount - 1] = -31;
    return f;
}

std::vector<short> NoiseFrame(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<short> f(kCount);
    for (short& v : f)
        v = static_cast<short>(d(rng));
    return f;
}

std::vector<unsigned char> Encode(const std::vector<short>& frame, int mode)
{
    std::vector<unsigned char> out(Jpeg16OutputBytes(kW, kH));
    std::string message;
    const int n = EncodeJpeg16(frame.data(), out.data(), kW, kH, mode, &message);
    EXPECT_GT(n, 0) << message;
    out.resize(n > 0 ? n : 0);
    return out;
}

std::vector<short> Decode(const std::vector<unsigned char>& stream)
{
    std::vector<short> out(kCount);
    int w = 0;
    int h = 0;
    std::string message;
    EXPECT_EQ(DecodeJpeg16(stream.data(), stream.size(), out.data(), out.size(), &w, &h, &message), 0) << message;
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    return out;
}

} // namespace

TEST(FrameCodec, LosslessModesRoundTrip)
{
    // Mode 0 gives back every sample exactly; any other mode number is mode 0.
    const std::vector<short> frame = CtFrame();
    const std::vector<unsigned char> stream = Encode(frame, JPEG16_MODE_LOSSLESS);
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xD8);
    EXPECT_EQ(stream[stream.size() - 2], 0xFF);  // a whole stream, ending in EOI, without padding
    EXPECT_EQ(stream.back(), 0xD9);
    EXPECT_EQ(Decode(stream), frame);
    EXPECT_EQ(Encode(frame, 9), stream);

    // Mode 1: every sample comes back with its five low-order bits cleared, negative ones included.
    const std::vector<short> noise = NoiseFrame(11);
    for (const std::vector<short>* input : {&frame, &noise}) {
        const std::vector<short> decoded = Decode(Encode(*input, JPEG16_MODE_LOSSLESS_PT5));
        ASSERT_EQ(decoded.size(), kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            ASSERT_EQ(decoded[i], static_cast<short>((*input)[i] & ~31)) << i << " from " << (*input)[i];
    }
}

TEST(FrameCodec, LossyModeCodesTwelveBitValues)
{
    struct Case {
        short in;
        unsigned short out;
    };
    const Case table[] = {{-1024, 0}, {-1000, 24}, {0, 1024}, {3070, 4094}, {3071, 4095}, {5000, 4095},
                          {32767, 4095}, {-1025, 0}, {-32768, 0}};
    for (const Case& c : table) {
        unsigned short v = 1;
        OffsetAndClamp12(&c.in, &v, 1, 1, 1024);
        EXPECT_EQ(v, c.out) << c.in;
    }

    // A smooth frame comes back as v + 1024, limited to 0..4095, within the loss of quality 80; the flat air and
    // metal areas come back at the two ends of the range.
    std::vector<short> frame(kCount);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            frame[y * kW + x] = static_cast<short>(y < 16 ? -3000 : y >= 48 ? 6000 : -1024 + 60 * (y - 16) + x);
    const std::vector<unsigned char> stream = Encode(frame, JPEG16_MODE_LOSSY12);
    ASSERT_GT(stream.size(), 12u);
    // An extended sequential frame header with 12-bit precision.
    const unsigned char marker[] = {0xFF, 0xC1};
    const auto sof = std::search(stream.begin(), stream.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sof, stream.end());
    EXPECT_EQ(sof[4], 12);
    const std::vector<short> decoded = Decode(stream);
    int worst = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        const int expected = std::clamp(frame[i] + 1024, 0, 4095);
        ASSERT_GE(decoded[i], 0);
        ASSERT_LE(decoded[i], 4095);
        worst = std::max(worst, std::abs(decoded[i] - expected));
    }
    EXPECT_LE(worst, 24);
    for (int x = 0; x < kW; ++x) {
        EXPECT_LE(decoded[4 * kW + x], 4);        // air: 0
        EXPECT_GE(decoded[60 * kW + x], 4091);    // metal: 4095
    }
}

TEST(FrameCodec, CorruptStreamsFailWithoutEndingTheProcess)
{
    const std::vector<unsigned char> good = Encode(CtFrame(), JPEG16_MODE_LOSSLESS);
    const std::vector<unsigned char> goodLossy = Encode(CtFrame(), JPEG16_MODE_LOSSY12);
    ASSERT_GT(good.size(), 200u);

    auto cut = [](std::vector<unsigned char> s, std::size_t n) {
        s.resize(n);
        return s;
    };
    auto withByte = [](std::vector<unsigned char> s, std::size_t at, unsigned char v) {
        s[at] = v;
        return s;
    };
    // The offsets of the frame and the scan headers.
    auto find = [&](unsigned char marker) {
        for (std::size_t i = 2; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == marker)
                return i;
        return std::size_t{0};
    };
    const std::size_t sof = find(0xC3);
    const std::size_t sos = find(0xDA);
    ASSERT_GT(sof, 0u);
    ASSERT_GT(sos, 0u);

    struct Case {
        const char* name;
        std::vector<unsigned char> stream;
        int expected;  // 0: any failure
    };
    const Case cases[] = {
        {"empty", {}, JPEG16_ERROR_CODEC},
        {"not a JPEG stream", std::vector<unsigned char>(300, 0x55), JPEG16_ERROR_CODEC},
        {"start marker only", {0xFF, 0xD8}, JPEG16_ERROR_CODEC},
        {"end before the scan", {0xFF, 0xD8, 0xFF, 0xD9}, JPEG16_ERROR_CODEC},
        {"cut inside the headers", cut(good, sos - 20), 0},
        {"cut after the scan header", cut(good, sos + 14), 0},
        {"cut in the middle of the scan", cut(good, good.size() / 2), 0},
        {"lossy stream cut in the middle", cut(goodLossy, goodLossy.size() / 2), 0},
        {"bad segment length", withByte(good, 5, 0xFF), 0},
        {"scan names a missing table", withByte(good, sos + 6, 0x30), JPEG16_ERROR_CODEC},
        {"three components", withByte(good, sof + 9, 3), JPEG16_ERROR_UNSUPPORTED},
        {"frame height 0", withByte(withByte(good, sof + 5, 0), sof + 6, 0), JPEG16_ERROR_CODEC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<short> out(kCount, 0);
        int w = -1;
        int h = -1;
        std::string message;
        const int result =
            DecodeJpeg16(c.stream.empty() ? nullptr : c.stream.data(), c.stream.size(), out.data(), out.size(), &w,
                         &h, &message);
        if (c.stream.empty()) {
            EXPECT_EQ(result, JPEG16_ERROR_ARGUMENT);
            continue;
        }
        EXPECT_LT(result, 0);
        if (c.expected != 0) {
            EXPECT_EQ(result, c.expected);
        }
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(w, -1);  // no size is reported for a failed frame
    }
    // An empty but present stream fails as a stream.
    std::vector<short> out(kCount);
    int w = 0;
    int h = 0;
    const unsigned char nothing = 0;
    EXPECT_EQ(DecodeJpeg16(&nothing, 0, out.data(), out.size(), &w, &h), JPEG16_ERROR_CODEC);
}

TEST(FrameCodec, DamagedBytesNeverReachBeyondTheFrame)
{
    // Damage inside the coded data may decode to wrong samples (JPEG carries no checksum), but never writes
    // outside the buffer, never hangs and reports the frame's own size when it succeeds.
    std::mt19937 rng(1234);
    for (int mode : {JPEG16_MODE_LOSSLESS, JPEG16_MODE_LOSSLESS_PT5, JPEG16_MODE_LOSSY12}) {
        const std::vector<unsigned char> good = Encode(CtFrame(), mode);
        for (int round = 0; round < 150; ++round) {
            std::vector<unsigned char> damaged = good;
            std::uniform_int_distribution<std::size_t> at(2, damaged.size() - 1);
            for (int k = 0; k < 1 + round % 4; ++k)
                damaged[at(rng)] = static_cast<unsigned char>(rng());
            if (round % 5 == 0)
                damaged.resize(at(rng));
            std::vector<short> out(kCount);
            int w = 0;
            int h = 0;
            const int result = DecodeJpeg16(damaged.data(), damaged.size(), out.data(), out.size(), &w, &h);
            if (result == 0) {
                EXPECT_EQ(w, kW);
                EXPECT_EQ(h, kH);
            } else {
                EXPECT_LT(result, 0);
            }
        }
    }
}

// A frame of a few pixels: its stream's markers alone are more than its samples.
TEST(FrameCodec, TinyFramesCodeAndComeBack)
{
    for (const auto& [w, h] : {std::pair{8, 6}, std::pair{1, 1}, std::pair{3, 2}}) {
        std::vector<short> frame(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<short>(static_cast<int>(i) * 397 - 1000);
        for (int mode : {JPEG16_MODE_LOSSLESS, JPEG16_MODE_LOSSY12}) {
            std::vector<unsigned char> out(Jpeg16OutputBytes(w, h));
            std::string message;
            const int n = EncodeJpeg16(frame.data(), out.data(), w, h, mode, &message);
            ASSERT_GT(n, 0) << w << "x" << h << " mode " << mode << ": " << message;
            std::vector<short> back(frame.size());
            int bw = 0, bh = 0;
            ASSERT_EQ(DecodeJpeg16(out.data(), static_cast<std::size_t>(n), back.data(), back.size(), &bw, &bh), 0);
            EXPECT_EQ(bw, w);
            EXPECT_EQ(bh, h);
            if (mode == JPEG16_MODE_LOSSLESS) {
                EXPECT_EQ(back, frame) << w << "x" << h;
            }
        }
    }
}

TEST(FrameCodec, FramesLargerThanTheirBufferFailCleanly)
{
    // Noise does not compress losslessly: its stream is larger than the room a frame may take. Nothing is written
    // to the buffer, which is exactly that size (an overflow would be reported by the address sanitizer).
    // Sixteen tiles of noise one below the other: the stream's excess over the samples grows with the frame, past
    // the room.
    constexpr int kTiles = 16;
    std::vector<short> noise;
    for (unsigned seed = 3; seed < 3 + kTiles; ++seed) {
        const std::vector<short> tile = NoiseFrame(seed);
        noise.insert(noise.end(), tile.begin(), tile.end());
    }
    std::vector<unsigned char> budget(Jpeg16OutputBytes(kW, kTiles * kH), 0xA5);
    std::string message;
    EXPECT_EQ(EncodeJpeg16(noise.data(), budget.data(), kW, kTiles * kH, JPEG16_MODE_LOSSLESS, &message),
              JPEG16_ERROR_TOO_LARGE);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(std::all_of(budget.begin(), budget.end(), [](unsigned char b) { return b == 0xA5; }));

    // A frame larger than the decoder's room stores no row.
    const std::vector<unsigned char> stream = Encode(CtFrame(), JPEG16_MODE_LOSSLESS);
    std::vector<short> small(kCount - 1, 0x1234);
    int w = 0;
    int h = 0;
    EXPECT_EQ(DecodeJpeg16(stream.data(), stream.size(), small.data(), small.size(), &w, &h),
              JPEG16_ERROR_TOO_LARGE);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](short v) { return v == 0x1234; }));

    // A header claiming a huge frame is refused before anything is decoded.
    std::vector<unsigned char> huge = stream;
    for (std::size_t i = 2; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC3) {
            huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = 0xFF;  // 65535 x 65535
            break;
        }
    }
    std::vector<short> out(kCount);
    EXPECT_EQ(DecodeJpeg16(huge.data(), huge.size(), out.data(), out.size(), &w, &h), JPEG16_ERROR_TOO_LARGE);

    // Bad arguments.
    const std::vector<short> frame = CtFrame();
    EXPECT_EQ(EncodeJpeg16(nullptr, budget.data(), kW, kH, 0), JPEG16_ERROR_ARGUMENT);
    EXPECT_EQ(EncodeJpeg16(frame.data(), nullptr, kW, kH, 0), JPEG16_ERROR_ARGUMENT);
    EXPECT_EQ(EncodeJpeg16(frame.data(), budget.data(), 0, kH, 0), JPEG16_ERROR_ARGUMENT);
    EXPECT_EQ(EncodeJpeg16(frame.data(), budget.data(), 70000, 1, 0), JPEG16_ERROR_ARGUMENT);
    EXPECT_EQ(DecodeJpeg16(stream.data(), stream.size(), nullptr, kCount, &w, &h), JPEG16_ERROR_ARGUMENT);
}

TEST(FrameCodec, WorkerThreadsCodeAtTheSameTime)
{
    const std::vector<short> frame = CtFrame();
    const std::vector<unsigned char> expected = Encode(frame, JPEG16_MODE_LOSSLESS);
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                std::vector<unsigned char> buffer(Jpeg16OutputBytes(kW, kH));
                const int n = EncodeJpeg16(frame.data(), buffer.data(), kW, kH, JPEG16_MODE_LOSSLESS);
                buffer.resize(n > 0 ? n : 0);
                std::vector<short> back(kCount);
                int w = 0;
                int h = 0;
                if (buffer != expected || DecodeJpeg16(buffer.data(), buffer.size(), back.data(), back.size(), &w,
                                                       &h) != 0 || back != frame)
                    ++failures[t];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
