/*
 * Pins how entities are written, created from a stream, reduced against a base and restored.
 * Expected records are spelled out as bytes or taken from a serialized object, then compared
 * whole, so a change in field order or padding shows. The strip and merge cases belong together:
 * strip empties a path that equals the base's, and merge fills an empty one from the base. Their
 * boolean results report whether the operation was accepted, not whether anything changed.
 */
#include "scene/Entity.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "SceneTestUtil.h"
#include "scene/Pool.h"
#include "scene/Transform.h"

using namespace scene_test;

namespace {

TEST(EntityFactory, UnknownTypeCodesThrow)
{
    // 0 is also the code a plain Entity writes, so such a record cannot be read back through the
    // factory.
    for (int32_t code : {0, 7, -1, 1000}) {
        SCOPED_TRACE(code);
        auto in = stringStreamOf(entityHeader(code, 1, 2, "/a"));
        try {
            ms::Entity::create(in);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Entity::create() failed");
        }
    }
}

TEST(EntityFactory, StreamEndingBeforeTheCodeThrows)
{
    // The code takes four bytes, so each of these lengths cuts it short.
    for (size_t n : {0, 1, 3}) {
        mu::MemoryStream memory(bufferOf(Bytes(n, 1)));
        EXPECT_THROW(ms::Entity::create(memory), std::runtime_error);
    }
}

TEST(EntityFactory, TransformRecordRoundTripsToTheSameBytes)
{
    ms::Transform t;
    t.id = 3;
    t.host_id = 4;
    t.path = "/0/17";
    t.position = {1, 2, 3};
    // The flags are derived from the fields, so this has to follow the assignments and precede
    // bytesOf.
    t.setupDataFlags();
    const Bytes bytes = bytesOf(t);

    readThroughBothStreams(bytes, [&](std::istream& in) {
        ms::EntityPtr e = ms::Entity::create(in);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->getType(), ms::EntityType::Transform);
        EXPECT_EQ(e->id, 3);
        EXPECT_EQ(e->host_id, 4);
        EXPECT_EQ(e->path, "/0/17");
        EXPECT_EQ(bytesOf(*e), bytes);
    });
    // The typed reader takes the same bytes, leading type code included.
    readThroughBothStreams(bytes, [](std::istream& in) {
        ms::TransformPtr read_back = ms::Transform::read(in);
        EXPECT_EQ(read_back->path, "/0/17");
        EXPECT_EQ(read_back->position, (mu::float3{1, 2, 3}));
    });
}

TEST(Entity, PlainEntityWritesTheHeaderWithPaddedPath)
{
    ms::Entity e;
    e.id = 1;
    e.host_id = 2;
    e.path = "/abcd";
    // The stored length is 5, without the three zero bytes that pad the path to a multiple of
    // four.
    EXPECT_EQ(bytesOf(e),
              Bytes({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, '/', 'a', 'b', 'c', 'd', 0, 0, 0}));
    e.path = "/abc";
    EXPECT_EQ(bytesOf(e), Bytes({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, '/', 'a', 'b', 'c'}));
    e.path.clear();
    EXPECT_EQ(bytesOf(e), Bytes({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

struct PathCase {
    const char* path;
    bool root;
    const char* name;
};

TEST(Entity, IsRootAndGetNameFollowTheLastSlash)
{
    // Root means the last slash is at index 0. "/a/" has it at 2, so it is no root and its name,
    // the text after that slash, is empty; "abc" has no slash and is its own name.
    const PathCase cases[] = {
        {"/a", true, "a"},     {"/", true, ""}, {"/a/b", false, "b"},
        {"abc", false, "abc"}, {"", false, ""}, {"/a/", false, ""},
    };
    for (const PathCase& c : cases) {
        ms::Entity e;
        e.path = c.path;
        EXPECT_EQ(e.isRoot(), c.root) << c.path;
        EXPECT_EQ(e.getName(), c.name) << c.path;
    }
}

TEST(Entity, GetIdentifierIsPathAndHostId)
{
    ms::Entity e;
    e.path = "/x";
    e.id = 5;
    e.host_id = 9;
    EXPECT_EQ(e.getIdentifier(), ms::Identifier("/x", 9));
}

TEST(Entity, StripEmptiesAnEqualPathAndRefusesOtherTypes)
{
    ms::Entity base, e;
    base.path = e.path = "/a";
    EXPECT_TRUE(e.strip(base));
    EXPECT_TRUE(e.path.empty());

    e.path = "/b";
    EXPECT_TRUE(e.strip(base));
    EXPECT_EQ(e.path, "/b");

    // The paths are equal, so only the type can cause the refusal, and e.path must survive it.
    ms::Transform other;
    other.path = "/b";
    EXPECT_FALSE(e.strip(other));
    EXPECT_EQ(e.path, "/b");
}

TEST(Entity, MergeRestoresAnEmptyPathOnly)
{
    ms::Entity base, e;
    base.path = "/a";
    EXPECT_TRUE(e.merge(base));
    EXPECT_EQ(e.path, "/a");
    // A path of its own wins over the base; only an empty one reads as stripped.
    e.path = "/own";
    EXPECT_TRUE(e.merge(base));
    EXPECT_EQ(e.path, "/own");
}

TEST(Entity, ConstantEntityRefusesMergeDiffLerpAndSameTypeButStrips)
{
    ms::Entity base, e;
    base.path = "/a";
    e.entity_flags = ms::EntityFlags::constant;
    EXPECT_FALSE(e.merge(base));
    EXPECT_TRUE(e.path.empty());
    EXPECT_FALSE(e.diff(base, base));
    EXPECT_FALSE(e.lerp(base, base, 0.5f));
    EXPECT_FALSE(e.isSameType(base));
    e.path = "/a";
    EXPECT_TRUE(e.strip(base));
    EXPECT_TRUE(e.path.empty());

    // Only this entity's marker counts.
    ms::Entity plain;
    EXPECT_TRUE(plain.isSameType(e));
}

TEST(Entity, DiffAndLerpCompareTheArgumentsTypes)
{
    ms::Entity e, a;
    ms::Transform t;
    EXPECT_TRUE(e.diff(a, a));
    EXPECT_FALSE(e.diff(a, t));
    EXPECT_TRUE(e.lerp(t, t, 0.0f)) << "the type of the entity itself is not tested";
}

TEST(Entity, ClearAfterReadRestoresTheInitialState)
{
    ms::Entity e;
    // deserialize starts after the type code, so the stream begins with the id.
    auto in = stringStreamOf(concat({u32(7), u32(8), str("/p")}));
    e.deserialize(in);
    e.entity_flags = ms::EntityFlags::constant | ms::EntityFlags::constant_topology;
    EXPECT_EQ(e.id, 7);
    EXPECT_EQ(e.path, "/p");
    e.clear();
    EXPECT_EQ(e.id, -1);
    EXPECT_EQ(e.host_id, -1);
    EXPECT_TRUE(e.path.empty());
    EXPECT_EQ(e.entity_flags, 0u);
}

TEST(Entity, CloneCopiesTheFourFields)
{
    ms::Entity e;
    e.id = 1;
    e.host_id = 2;
    e.path = "/q";
    // entity_flags is absent from the written record, so only a direct copy carries it.
    e.entity_flags = ms::EntityFlags::constant_topology;
    ms::EntityPtr c = e.clone();
    EXPECT_EQ(c->getType(), ms::EntityType::Unknown);
    EXPECT_EQ(c->id, 1);
    EXPECT_EQ(c->host_id, 2);
    EXPECT_EQ(c->path, "/q");
    EXPECT_EQ(c->entity_flags, ms::EntityFlags::constant_topology);
}

} // namespace
