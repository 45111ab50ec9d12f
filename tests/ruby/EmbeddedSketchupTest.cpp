// C++ code that calls Ruby, as the builds without selection and active-path calls do, inside an
// embedded interpreter with the `Sketchup` module loaded.
#include "platform/sketchup/Model.h"
#include "platform/sketchup/ruby/EmbeddedRuby.h"

#include <gtest/gtest.h>
#include <ruby.h>

#include <stdexcept>
#include <vector>

namespace {

// Asks the C API for the entity's id, so that expected values come from C++ and not from the Ruby
// call under test.
int32_t idOf(SUEntityRef e)
{
    int32_t id = 0;
    SUEntityGetID(e, &id);
    return id;
}

// For calls that are expected to succeed: rb_funcallv does not catch a Ruby exception, while
// su::embedded::eval reports one as std::runtime_error.
VALUE call(VALUE receiver, const char* method, int argc = 0, const VALUE* argv = nullptr)
{
    return rb_funcallv(receiver, rb_intern(method), argc, argv);
}

VALUE activeRubyModel() { return call(rb_const_get(rb_cObject, rb_intern("Sketchup")), "active_model"); }

// A model built in C++ and made active, as a test of a reader would set it up.
class EmbeddedSketchup : public testing::Test {
protected:
    void SetUp() override
    {
        // Fatal, because the steps below and the test bodies need a live interpreter; gtest skips
        // the body when SetUp fails this way.
        ASSERT_TRUE(su::embedded::running());
        SUEntitiesRef root = model->rootEntities();
        a = model->addGroup(root, {.name = "A"});
        b = model->addGroup(root, {.name = "B", .transform = su::translation(5, 0, 0)});
        // Inner goes into B's definition and not into the root, which makes B then Inner a path of
        // two instances.
        inner = model->addGroup(model->entitiesOf(definitionOf(b)), {.name = "Inner"});
        // B is selected before A, the reverse of the order of creation, so a walk that returned
        // creation order would fail.
        model->setSelection({SUGroupToEntity(b), SUGroupToEntity(a)});
        // Has to be read before setActive replaces it, since TearDown puts it back.
        previous = su::Model::active();
        su::Model::setActive(*model);
    }
    // Runs before the fixture's members are destroyed, so the active model is switched back while
    // `model` still exists.
    void TearDown() override { su::Model::setActive(previous); }

    SUComponentDefinitionRef definitionOf(SUGroupRef group)
    {
        SUComponentDefinitionRef d = SU_INVALID;
        SUGroupGetDefinition(group, &d);
        return d;
    }

    su::ScopedModel model;
    su::Model previous;
    SUGroupRef a{}, b{}, inner{};
};

TEST_F(EmbeddedSketchup, CxxCodeWalksTheRubySelectionByIndex)
{
    VALUE selection = call(activeRubyModel(), "selection");
    long count = NUM2LONG(call(selection, "count"));
    std::vector<int32_t> ids;
    for (long i = 0; i < count; ++i) {
        // rb_funcallv takes its arguments as an array, so the single index needs a variable whose
        // address can be passed with argc 1.
        VALUE index = LONG2NUM(i);
        ids.push_back(NUM2INT(call(call(selection, "at", 1, &index), "entityID")));
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{idOf(SUGroupToEntity(b)), idOf(SUGroupToEntity(a))}));
}

TEST_F(EmbeddedSketchup, SkpdocGivesTheHandleOfTheActiveModel)
{
    VALUE yes = Qtrue;
    // With true as its argument, skpdoc gives the model's address as an integer, which
    // SUModelFromExisting turns back into a reference.
    uint64_t doc = NUM2ULL(call(activeRubyModel(), "skpdoc", 1, &yes));
    EXPECT_TRUE(SUAreEqual(SUModelFromExisting(uintptr_t(doc)), model.ref()));
    SUModelRef active = SU_INVALID;
    ASSERT_EQ(SUApplicationGetActiveModel(&active), SU_ERROR_NONE);
    EXPECT_TRUE(SUAreEqual(active, model.ref()));
}

TEST_F(EmbeddedSketchup, RubyActivePathResolvesThroughPersistentIds)
{
    // Listed from the outside in: B is at depth 0 and Inner at depth 1.
    model->setActivePath({SUGroupToComponentInstance(b), SUGroupToComponentInstance(inner)});
    std::string text = su::embedded::eval(
        "Sketchup::InstancePath.new(Sketchup.active_model.active_path).persistent_id_path");
    SUStringRef pids = SU_INVALID;
    // The inspect of a Ruby String is quoted.
    SUStringCreateFromUTF8(&pids, text.substr(1, text.size() - 2).c_str());
    SUInstancePathRef path = SU_INVALID;
    // The lookup by persistent ids fills a path that exists already, so one is created first and
    // released at the end.
    SUInstancePathCreate(&path);
    ASSERT_EQ(SUModelGetInstancePathByPid(model.ref(), pids, &path), SU_ERROR_NONE);
    SUComponentInstanceRef deepest = SU_INVALID;
    SUInstancePathGetInstanceAtDepth(path, 1, &deepest);
    EXPECT_TRUE(SUAreEqual(deepest, SUGroupToComponentInstance(inner)));
    SUInstancePathRelease(&path);
    SUStringRelease(&pids);

    // Inner was added without a transform of its own, so B's translation of 5 along x is the whole
    // offset.
    EXPECT_EQ(su::embedded::eval("Sketchup.active_model.edit_transform.origin"), "[5.0, 0.0, 0.0]");
}

TEST_F(EmbeddedSketchup, RubyEditsReachTheCApi)
{
    su::embedded::eval("Sketchup.active_model.selection.clear");
    EXPECT_TRUE(model->selection().empty());
    su::embedded::eval("m = Sketchup.active_model; m.entities.add_face([0,0,0], [1,0,0], [0,1,0])");
    // The root already holds groups A and B, which are not faces, so the one face counted is the
    // triangle added from Ruby.
    size_t faces = 0;
    SUEntitiesGetNumFaces(model->rootEntities(), &faces);
    EXPECT_EQ(faces, 1u);
}

TEST(EmbeddedRuby, RubyErrorsBecomeExceptionsWithTheirMessage)
{
    try {
        su::embedded::eval("Sketchup::InstancePath.new(nil)");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The exception text carries the Ruby class name, here ArgumentError, which tells this
        // failure from any other runtime_error.
        EXPECT_NE(std::string(e.what()).find("ArgumentError"), std::string::npos) << e.what();
    }
    // A failed eval must leave no pending error behind: the next one still returns its result.
    EXPECT_EQ(su::embedded::eval("1 + 1"), "2");
}

// Ruby defines some core methods in its own Ruby sources, which the interpreter loads only when it
// is started the way a host starts it.
TEST(EmbeddedRuby, HasTheCoreMethodsThatRubyDefinesInRuby)
{
    EXPECT_EQ(su::embedded::eval("GC.start; 1.class"), "Integer");
    EXPECT_EQ(su::embedded::eval("[1, 2].pack('C*').unpack('C*')"), "[1, 2]");
}

} // namespace
