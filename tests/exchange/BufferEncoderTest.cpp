#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "exchange/BufferEncoder.h"

namespace {

using ms::BufferEncoder;

BufferEncoder::Buffer bufferOf(const std::string& s)
{
    BufferEncoder::Buffer b;
    b.assign(s.data(), s.size());
    return b;
}

std::string textOf(const BufferEncoder::Buffer& b) { return std::string(b.cdata(), b.size()); }

std::string sampleText()
{
    std::string s;
    for (int i = 0; i < 2000; ++i)
        s += "segment " + std::to_string(i % 17) + ";";
    return s;
}

TEST(BufferEncoderFactory, PicksTheEncoderByCodeAndClampsTheZstdLevel)
{
    struct Case {
        int32_t encoding;
        int32_t level;
        bool zstd;
        int32_t level_after;
    } cases[] = {
        {0, 3, false, 3},
        {2, 100, false, 100},
        {-1, -200000, false, -200000},
        {7, 3, false, 3},
        {1, 3, true, 3},
        {1, 100, true, ZSTD_maxCLevel()},
        {1, -200000, true, ZSTD_minCLevel()},
    };
    for (const Case& c : cases) {
        int32_t level = c.level;
        ms::BufferEncoderPtr e = ms::createBufferEncoder(c.encoding, level);
        ASSERT_TRUE(e);
        auto* z = dynamic_cast<ms::ZSTDBufferEncoder*>(e.get());
        EXPECT_EQ(z != nullptr, c.zstd) << c.encoding;
        EXPECT_EQ(dynamic_cast<ms::PlainBufferEncoder*>(e.get()) != nullptr, !c.zstd) << c.encoding;
        EXPECT_EQ(level, c.level_after) << c.encoding << " " << c.level;
        if (z) {
            EXPECT_EQ(z->level(), c.level_after);
        }
    }
}

TEST(PlainBufferEncoder, CopiesBothWaysIncludingEmpty)
{
    ms::PlainBufferEncoder e;
    for (const std::string& s : {std::string(), std::string("abc"), sampleText()}) {
        BufferEncoder::Buffer enc = bufferOf("old contents to be replaced"), dec;
        e.encode(enc, bufferOf(s));
        EXPECT_EQ(textOf(enc), s);
        e.decode(dec, enc);
        EXPECT_EQ(textOf(dec), s);
    }
}

TEST(ZSTDBufferEncoder, WritesOneFrameWithContentSizeAndDecodesItBack)
{
    ms::ZSTDBufferEncoder e(3);
    for (const std::string& s : {std::string(), sampleText()}) {
        BufferEncoder::Buffer enc, dec = bufferOf("stale");
        e.encode(enc, bufferOf(s));
        ASSERT_GT(enc.size(), 0u);
        EXPECT_EQ(ZSTD_getFrameContentSize(enc.cdata(), enc.size()), s.size());
        if (!s.empty()) {
            EXPECT_LT(enc.size(), s.size());
        }
        e.decode(dec, enc);
        EXPECT_EQ(textOf(dec), s);
    }
}

// Damaged input is an error, never a length taken from a zstd error code.
TEST(ZSTDBufferEncoder, RejectsDamagedUnsizedAndOversizedInput)
{
    ms::ZSTDBufferEncoder e(3);
    BufferEncoder::Buffer good;
    e.encode(good, bufferOf(sampleText()));

    // Not a zstd frame at all.
    BufferEncoder::Buffer garbage = bufferOf("this is not compressed");
    // A frame cut short.
    BufferEncoder::Buffer cut;
    cut.assign(good.cdata(), good.size() / 2);
    // A frame whose recorded content size is larger than what it holds.
    BufferEncoder::Buffer lying = good;
    {
        BufferEncoder::Buffer small;
        e.encode(small, bufferOf("x"));
        lying = small;
        // Frame header descriptor: single segment, one-byte content size right after it.
        ASSERT_EQ(uint8_t(lying[4]) & 0xC0, 0u);
        ASSERT_NE(uint8_t(lying[4]) & 0x20, 0u);
        lying[5] = char(9);
    }
    // A frame without a content size (streamed without a pledged size).
    BufferEncoder::Buffer unsized;
    {
        ZSTD_CCtx* cctx = ZSTD_createCCtx();
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
        unsized.resize(ZSTD_compressBound(5));
        size_t n = ZSTD_compress2(cctx, unsized.data(), unsized.size(), "hello", 5);
        ASSERT_FALSE(ZSTD_isError(n));
        unsized.resize(n);
        ZSTD_freeCCtx(cctx);
    }
    // A frame header that claims 2^31 bytes, followed by an empty raw last block.
    BufferEncoder::Buffer huge;
    {
        const unsigned char bytes[] = {0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0x01, 0, 0};
        huge.assign(reinterpret_cast<const char*>(bytes), sizeof(bytes));
        ASSERT_EQ(ZSTD_getFrameContentSize(huge.cdata(), huge.size()), 1ull << 31);
    }

    struct Case {
        const char* name;
        const BufferEncoder::Buffer* input;
        const char* error;
    } cases[] = {
        {"garbage", &garbage, "Buffer decode failed: damaged data"},
        {"cut", &cut, "Buffer decode failed: damaged data"},
        {"lying", &lying, "Buffer decode failed: damaged data"},
        {"unsized", &unsized, "Buffer decode failed: unknown decoded size"},
        {"huge", &huge, "Buffer decode failed: decoded size too large"},
    };
    for (const Case& c : cases) {
        BufferEncoder::Buffer out = bufferOf("stale");
        try {
            e.decode(out, *c.input);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const std::runtime_error& err) {
            EXPECT_STREQ(err.what(), c.error) << c.name;
        }
        EXPECT_EQ(out.size(), 0u) << c.name;
    }
}

// A frame may declare any content size up to the limit; memory must follow what its blocks
// actually decode to. 16 bytes that declare 0x7FFFFFFF bytes and hold one empty last block.
TEST(ZSTDBufferEncoder, DeclaredSizeBeyondTheDataAllocatesOnlyWhatIsDecoded)
{
    const unsigned char claim[] = {0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0xFF, 0xFF, 0xFF,
                                   0x7F, 0,    0,    0,    0,    0x01, 0,    0};
    BufferEncoder::Buffer in;
    in.assign(reinterpret_cast<const char*>(claim), sizeof(claim));
    ASSERT_EQ(ZSTD_getFrameContentSize(in.cdata(), in.size()), 0x7FFFFFFFull);
    ms::ZSTDBufferEncoder e(3);
    BufferEncoder::Buffer out;
    try {
        e.decode(out, in);
        ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& err) {
        EXPECT_STREQ(err.what(), "Buffer decode failed: damaged data");
    }
    EXPECT_EQ(out.size(), 0u);
    EXPECT_LT(out.capacity(), size_t(1) << 20);

    // Large real content still decodes whole, through several growth steps.
    std::string big(3 << 20, 'a');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + i % 23);
    BufferEncoder::Buffer enc, dec;
    e.encode(enc, bufferOf(big));
    e.decode(dec, enc);
    ASSERT_EQ(dec.size(), big.size());
    EXPECT_EQ(std::memcmp(dec.cdata(), big.data(), big.size()), 0);
}

// Decoding plain data with the zstd encoder is detected; the reverse is a copy by design.
TEST(ZSTDBufferEncoder, PlainDataIsNotMistakenForAFrame)
{
    ms::ZSTDBufferEncoder z(3);
    BufferEncoder::Buffer out;
    EXPECT_THROW(z.decode(out, bufferOf(sampleText())), std::runtime_error);
}

} // namespace
