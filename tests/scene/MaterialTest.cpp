/*
 * Covers a material's parameter list, its record, its checksum and its return to the pool.
 * Parameters are added by name, and the record carries them and the keywords as two counted lists
 * behind the fixed fields. Expected bytes are assembled by hand, read back through Asset::create
 * and written again to close the loop. The checksum cases show which parts take part and which do
 * not.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SceneTestUtil.h"
#include "scene/Material.h"
#include "scene/Pool.h"

using namespace scene_test;

namespace {

ms::Variant textParam(const char* name, const char* text)
{
    ms::Variant v;
    v.name = name;
    // The length includes the terminating zero, so "abcd" is a 5-byte payload and getData can be
    // read as a C string.
    v.setString(text, std::strlen(text) + 1);
    return v;
}

} // namespace

TEST(MaterialParams, AddingANameTwiceReplacesTheValueInPlace)
{
    auto m = ms::makePooled<ms::Material>();
    m->addParam(textParam("type", "template_custom"));
    ms::Variant f;
    f.name = "opacity";
    f.setType2(0.5f);
    m->addParam(std::move(f));
    // Held in a named variable so that its contents can be inspected after the move.
    ms::Variant again = textParam("type", "template_transparent");
    m->addParam(std::move(again));
    ASSERT_EQ(m->getParamCount(), 2);
    EXPECT_EQ(m->getParam(0)->name, "type");
    EXPECT_STREQ(m->getParam(0)->getData(), "template_transparent");
    EXPECT_EQ(m->getParam(0)->type, ms::Variant::String);
    EXPECT_EQ(m->getParam(1)->name, "opacity");
    // The argument took over the former payload.
    EXPECT_STREQ(again.getData(), "template_custom");

    EXPECT_EQ(m->findParam("opacity"), m->getParam(1));
    // Names match whole: neither a prefix nor a longer name finds the parameter.
    EXPECT_EQ(m->findParam("opac"), nullptr);
    EXPECT_EQ(m->findParam("opacity2"), nullptr);
}

TEST(MaterialRecord, EmptyMaterialWritesTwoZeroCounts)
{
    auto m = ms::makePooled<ms::Material>();
    m->name = "m";
    m->id = 2;
    m->number = 5;
    m->label = "abcdef";
    // The leading 4 is the code by which Asset::create picks the material.
    EXPECT_EQ(bytesOf(*m), concat({i32(4), str("m"), i32(2), i32(5), str("abcdef"), u32(0), u32(0)}));
    uint32_t w;
    std::memcpy(&w, "abcd", 4);
    // Only the first four bytes of the six-byte label count, as one word, plus number; id and name
    // stay out.
    EXPECT_EQ(m->checksum(), 5u + w);
    EXPECT_EQ(m->hash(), m->checksum());
}

TEST(MaterialRecord, ParametersAndKeywordsInWireOrder)
{
    auto m = ms::makePooled<ms::Material>();
    ms::Variant i;
    i.name = "n";
    i.setType1(3);
    m->addParam(std::move(i));
    m->addParam(textParam("txt", "abcd")); // 5 bytes with the zero
    m->keywords = {{"k1", true}, {"k2", false}, {"k3", true}};
    // The text's count says 5 while its bytes are padded to 8, and each keyword's one-byte value
    // is padded to 4.
    const Bytes expected = concat({i32(4),
                                   str(""),
                                   i32(-1),
                                   i32(0),
                                   str(""),
                                   u32(2),
                                   str("n"),
                                   i32(1),
                                   u32(4),
                                   i32(3),
                                   str("txt"),
                                   i32(6),
                                   u32(5),
                                   Bytes{'a', 'b', 'c', 'd', 0, 0, 0, 0},
                                   u32(3),
                                   str("k1"),
                                   Bytes{1, 0, 0, 0},
                                   str("k2"),
                                   Bytes{0, 0, 0, 0},
                                   str("k3"),
                                   Bytes{1, 0, 0, 0}});
    EXPECT_EQ(bytesOf(*m), expected);
    uint32_t abcd;
    std::memcpy(&abcd, "abcd", 4);
    // 3 from the int, the first 4 text bytes, and 2 for the two true keywords.
    EXPECT_EQ(m->checksum(), 3u + abcd + 2u);

    // The text parameter borrows this stream's buffer, so the stream must outlive r.
    auto is = memoryStreamOf(expected);
    auto r = std::static_pointer_cast<ms::Material>(ms::Asset::create(is));
    ASSERT_EQ(r->getParamCount(), 2);
    EXPECT_TRUE(pointsInto(r->getParam(1)->data.cdata(), is));
    ASSERT_EQ(r->keywords.size(), 3u);
    EXPECT_TRUE(r->keywords[2].value);
    EXPECT_EQ(bytesOf(*r), expected);
    EXPECT_EQ(r->checksum(), m->checksum());
}

TEST(MaterialRecord, RenamingAParameterKeepsTheChecksum)
{
    auto m = ms::makePooled<ms::Material>();
    m->addParam(textParam("a", "xyzw"));
    const uint64_t before = m->checksum();
    // Name and type are outside the checksum, so comparing checksums does not reveal a change to
    // them.
    m->params[0].name = "b";
    m->params[0].type = 7;
    EXPECT_EQ(m->checksum(), before);
    EXPECT_EQ(m->params[0].getArrayLength(), 1);
}

TEST(MaterialRecord, DamagedParameterCountFailsCleanly)
{
    // The count claims 268435456 parameters and one follows. create still returns a material, but
    // without the parameter that could be read.
    const Bytes b =
        concat({i32(4), str(""), i32(-1), i32(0), str(""), u32(0x10000000), str("n"), i32(1), u32(0)});
    readThroughBothStreams(b, [](std::istream& is) {
        auto m = std::static_pointer_cast<ms::Material>(ms::Asset::create(is));
        EXPECT_TRUE(is.fail());
        EXPECT_TRUE(m->params.empty());
    });
}

TEST(MaterialPool, ReleasedMaterialComesBackEmpty)
{
    auto m = ms::makePooled<ms::Material>();
    m->id = 4;
    m->number = 2;
    m->label = "l";
    m->addParam(textParam("a", "b"));
    m->keywords.push_back({"k", true});
    // Holds the address for comparison only; reset hands the object back and the next makePooled
    // returns it.
    ms::Material* raw = m.get();
    m.reset();
    auto again = ms::makePooled<ms::Material>();
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(again->id, -1);
    EXPECT_EQ(again->number, 0);
    EXPECT_TRUE(again->label.empty() && again->params.empty() && again->keywords.empty());
}
