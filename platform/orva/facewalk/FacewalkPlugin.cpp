/*
 * Turns each exported call into one JSON record of its arguments and appends it to the file named
 * by the shared environment variable. Every function follows the same path: record() starts the
 * line with the call name and model, chained add() calls append the arguments in order, and save()
 * writes the result. No state is kept between calls, so begin/end pairing and node names are not
 * checked here.
 */
#include "platform/orva/facewalk/FacewalkPlugin.h"

#include "platform/os/CallRecord.h"

namespace {

os::CallRecord record(const char* call, uint64_t model)
{
    os::CallRecord r(call);
    // The cast picks the int64_t overload; a bare uint64_t would be ambiguous between int64_t and
    // bool. A model value with its top bit set is recorded as a negative number.
    r.add("model", int64_t(model));
    return r;
}

void save(const os::CallRecord& r) { r.appendTo(orva::facewalk_plugin::calls_variable); }

} // namespace

extern "C" {

void AddMaterial(uint64_t model, const char16_t* name, const char16_t* description)
{
    save(record("AddMaterial", model).add("name", name).add("description", description));
}

void MaxAddTriangle(uint64_t model, const char16_t* material, const float* positions, const float* normals,
                    const float* uvs)
{
    save(record("MaxAddTriangle", model)
             .add("material", material)
             .add("positions", positions, 9)
             .add("normals", normals, 9)
             .add("uvs", uvs, 6));
}

void MaxAddTriangles(uint64_t model, const char16_t* material, int32_t triangle_count, const float* positions,
                     const float* normals, const float* uvs, int32_t code)
{
    // Keeps a negative count from becoming a huge array length, while "count" still records the
    // value as passed. A count of 2 reads 18 position, 18 normal and 12 uv floats; -1 reads none.
    const size_t n = triangle_count > 0 ? size_t(triangle_count) : 0;
    save(record("MaxAddTriangles", model)
             .add("material", material)
             .add("count", int64_t(triangle_count))
             .add("positions", positions, 9 * n)
             .add("normals", normals, 9 * n)
             .add("uvs", uvs, 6 * n)
             .add("code", int64_t(code)));
}

void OrvaBeginNode(uint64_t model, const char16_t* name, const float* matrix, const char16_t* name2)
{
    save(record("OrvaBeginNode", model).add("name", name).add("matrix", matrix, 16).add("name2", name2));
}

void OrvaBeginNodeHint(uint64_t model, const char16_t* name)
{
    save(record("OrvaBeginNodeHint", model).add("name", name));
}

void OrvaEndNode(uint64_t model) { save(record("OrvaEndNode", model)); }

void OrvaDuplicateNode(uint64_t model, const char16_t* existing, const char16_t* name, const float* matrix,
                       const char16_t* name2)
{
    save(record("OrvaDuplicateNode", model)
             .add("existing", existing)
             .add("name", name)
             .add("matrix", matrix, 16)
             .add("name2", name2));
}

void OrvaDeleteNode(uint64_t model, const char16_t* name)
{
    save(record("OrvaDeleteNode", model).add("name", name));
}

void SetGenMatInstances(uint64_t model, bool on) { save(record("SetGenMatInstances", model).add("on", on)); }

} // extern "C"
