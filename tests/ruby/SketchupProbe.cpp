// A second Ruby extension for the tests: it reads the model through the C API only, as the
// system's own extensions do, so the tests can check that the `Sketchup` module and the C API
// see one model in one process.
#include "platform/sketchup/Model.h"

#include <ruby.h>

#include <string>
#include <vector>

namespace {

SUModelRef modelArgument(VALUE address) { return SUModelFromExisting(uintptr_t(NUM2ULL(address))); }

int32_t idOf(SUEntityRef e)
{
    int32_t id = 0;
    SUEntityGetID(e, &id);
    return id;
}

// The address SUModelFromExisting gives for the value of skpdoc(true), or nil.
VALUE modelFromExisting(VALUE, VALUE address)
{
    SUModelRef model = modelArgument(address);
    return SUIsValid(model) ? ULL2NUM(uint64_t(uintptr_t(model.ptr))) : Qnil;
}

VALUE activeModel(VALUE)
{
    SUModelRef model = SU_INVALID;
    if (SUApplicationGetActiveModel(&model) != SU_ERROR_NONE)
        return Qnil;
    return ULL2NUM(uint64_t(uintptr_t(model.ptr)));
}

VALUE rootFaceCount(VALUE, VALUE address)
{
    SUEntitiesRef entities = SU_INVALID;
    size_t count = 0;
    if (SUModelGetEntities(modelArgument(address), &entities) != SU_ERROR_NONE ||
        SUEntitiesGetNumFaces(entities, &count) != SU_ERROR_NONE)
        return Qnil;
    return SIZET2NUM(count);
}

VALUE selectionIds(VALUE, VALUE address)
{
    std::vector<int32_t> ids;
    SUSelectionRef selection = SU_INVALID;
    SUEntityListRef list = SU_INVALID;
    SUEntityListIteratorRef it = SU_INVALID;
    SUEntityListCreate(&list);
    SUEntityListIteratorCreate(&it);
    if (SUModelGetSelection(modelArgument(address), &selection) == SU_ERROR_NONE &&
        SUSelectionGetEntityList(selection, &list) == SU_ERROR_NONE &&
        SUEntityListBegin(list, &it) == SU_ERROR_NONE) {
        bool in_range = false;
        while (SUEntityListIteratorIsInRange(it, &in_range) == SU_ERROR_NONE && in_range) {
            SUEntityRef e = SU_INVALID;
            SUEntityListIteratorGetEntity(it, &e);
            ids.push_back(idOf(e));
            SUEntityListIteratorNext(it);
        }
    }
    SUEntityListIteratorRelease(&it);
    SUEntityListRelease(&list);
    VALUE result = rb_ary_new();
    for (int32_t id : ids)
        rb_ary_push(result, INT2NUM(id));
    return result;
}

VALUE pathIds(SUInstancePathRef path)
{
    size_t depth = 0;
    SUInstancePathGetFullDepth(path, &depth);
    std::vector<int32_t> ids;
    for (size_t i = 0; i < depth; ++i) {
        SUComponentInstanceRef instance = SU_INVALID;
        if (SUInstancePathGetInstanceAtDepth(path, i, &instance) == SU_ERROR_NONE)
            ids.push_back(idOf(SUComponentInstanceToEntity(instance)));
        else {
            SUEntityRef leaf = SU_INVALID;
            SUInstancePathGetLeaf(path, &leaf);
            ids.push_back(idOf(leaf));
        }
    }
    VALUE result = rb_ary_new();
    for (int32_t id : ids)
        rb_ary_push(result, INT2NUM(id));
    return result;
}

// The entity ids of SUModelGetActivePath, or the result code when it fails.
VALUE activePathIds(VALUE, VALUE address)
{
    SUInstancePathRef path = SU_INVALID;
    SUResult result = SUModelGetActivePath(modelArgument(address), &path);
    if (result != SU_ERROR_NONE)
        return INT2NUM(result);
    VALUE ids = pathIds(path);
    SUInstancePathRelease(&path);
    return ids;
}

// The entity ids of the path that SUModelGetInstancePathByPid reads from `text`, or the result
// code when it fails.
VALUE pathByPid(VALUE, VALUE address, VALUE text)
{
    std::string pids(RSTRING_PTR(StringValue(text)), size_t(RSTRING_LEN(text)));
    SUStringRef string = SU_INVALID;
    SUStringCreateFromUTF8(&string, pids.c_str());
    SUInstancePathRef path = SU_INVALID;
    SUInstancePathCreate(&path);
    SUResult result = SUModelGetInstancePathByPid(modelArgument(address), string, &path);
    VALUE ids = result == SU_ERROR_NONE ? pathIds(path) : INT2NUM(result);
    SUInstancePathRelease(&path);
    SUStringRelease(&string);
    return ids;
}

// [width, height, RGBA bytes] of a PNG file decoded by libpng, or nil when it does not decode.
VALUE decodePng(VALUE, VALUE file)
{
    std::string path(RSTRING_PTR(StringValue(file)), size_t(RSTRING_LEN(file)));
    size_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!su::readPng(path, width, height, rgba))
        return Qnil;
    return rb_ary_new_from_args(3, SIZET2NUM(width), SIZET2NUM(height),
                                rb_str_new(reinterpret_cast<const char*>(rgba.data()), long(rgba.size())));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void Init_sketchup_probe()
{
    VALUE m = rb_define_module("SketchupProbe");
    rb_define_module_function(m, "model_from_existing", RUBY_METHOD_FUNC(modelFromExisting), 1);
    rb_define_module_function(m, "active_model", RUBY_METHOD_FUNC(activeModel), 0);
    rb_define_module_function(m, "root_face_count", RUBY_METHOD_FUNC(rootFaceCount), 1);
    rb_define_module_function(m, "selection_ids", RUBY_METHOD_FUNC(selectionIds), 1);
    rb_define_module_function(m, "active_path_ids", RUBY_METHOD_FUNC(activePathIds), 1);
    rb_define_module_function(m, "path_by_pid", RUBY_METHOD_FUNC(pathByPid), 2);
    rb_define_module_function(m, "decode_png", RUBY_METHOD_FUNC(decodePng), 1);
}
