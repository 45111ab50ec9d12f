// C API: caller-owned values (strings, mesh helpers, instance paths, entity lists) and geometry.
#include "platform/sketchup/ApiSupport.h"

#include "platform/os/DebugOutput.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

using namespace su::detail;

namespace {

// Decodes UTF-8 one code point at a time and never fails: a byte that cannot start a sequence, a
// sequence cut off by the end of the text, a bad continuation byte or an encoded surrogate becomes
// U+FFFD. SUStringGetUTF16Length and SUStringGetUTF16 both go through here, so their lengths
// agree.
std::u16string toUtf16(const std::string& text)
{
    std::u16string out;
    // The byte count is enough room, since no sequence yields more UTF-16 units than it has bytes:
    // four bytes give two units, shorter ones give one.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        unsigned char c = byte(i);
        char32_t code = 0xfffd;
        // The high bits of the lead byte give the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx
        // is 4. A stray continuation byte such as 0x80 gives 0 and is replaced on its own.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
        } else {
            // The mask drops the length bits of the lead byte. For E2 82 AC, length 3 gives the
            // mask 0x0f and code 2; the loop then makes 0x82 and finally 0x20ac.
            code = length == 1 ? c : c & (0x7f >> length);
            bool valid = true;
            for (size_t k = 1; k < length; ++k) {
                if ((byte(i + k) & 0xc0) != 0x80)
                    valid = false;
                code = (code << 6) | (byte(i + k) & 0x3f);
            }
            // Only the lead byte is skipped on failure, so the bytes after it are decoded afresh.
            // E2 28 41 gives U+FFFD, then "(" and "A", instead of losing the two readable
            // characters.
            if (!valid || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
                code = 0xfffd;
                ++i;
            } else {
                i += length;
            }
        }
        if (code >= 0x10000) {
            // Code points above U+FFFF need a surrogate pair holding ten bits in each half.
            // U+1F600 leaves 0xf600, which gives 0xd83d and 0xde00.
            code -= 0x10000;
            out.push_back(char16_t(0xd800 + (code >> 10)));
            out.push_back(char16_t(0xdc00 + (code & 0x3ff)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

// Copies at most length - 1 units and always ends them with a zero unit when length is not 0. The
// count written leaves out that terminator: "abcdef" with length 4 gives "abc" and a count of 3.
template <class Char>
SUResult copyText(const std::basic_string<Char>& text, size_t length, Char out[], size_t* written)
{
    if (!out || !written)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    // With no room even for the terminator, the buffer is left untouched, and length - 1 below
    // cannot wrap around to a huge number.
    if (length == 0) {
        *written = 0;
        return SU_ERROR_NONE;
    }
    size_t n = std::min(length - 1, text.size());
    std::memcpy(out, text.data(), n * sizeof(Char));
    out[n] = Char(0);
    *written = n;
    return SU_ERROR_NONE;
}

// A zero vector comes back as zero instead of NaN from a division by zero.
SUVector3D normalized(SUVector3D v)
{
    double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0 ? SUVector3D{v.x / l, v.y / l, v.z / l} : SUVector3D{0, 0, 0};
}

// Planar projection onto the side whose normal is n, in inches or texture units.
SUPoint3D project(SUPoint3D p, SUVector3D n, const Material* material)
{
    // u is the horizontal direction across the face. For a normal along z that cross direction
    // vanishes, so the x axis stands in for it. v is n cross u: for n = (0, -1, 0), u is (1, 0, 0)
    // and v is (0, 0, 1), so t runs up the wall.
    SUVector3D u = std::abs(n.z) > 0.999999 ? SUVector3D{1, 0, 0} : normalized({-n.y, n.x, 0});
    SUVector3D v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
    double s = p.x * u.x + p.y * u.y + p.z * u.z;
    double t = p.x * v.x + p.y * v.y + p.z * v.z;
    if (material && material->texture) {
        s *= material->texture->sScale();
        t *= material->texture->tScale();
    }
    // A third coordinate of 1 leaves s and t unchanged when a reader divides by q.
    return {s, t, 1};
}

// Compares bits, not values, so a matrix that differs only in the sign of a zero counts as a move.
// The caller then just takes the general path through the transform.
bool isIdentity(const SUTransformation& t)
{
    SUTransformation i = su::identity();
    return std::memcmp(t.values, i.values, sizeof t.values) == 0;
}

// Normals follow the inverse transpose of the linear part.
SUVector3D transformNormal(const SUTransformation& t, SUVector3D n)
{
    // Values are stored by column, so row r of column c is at c * 4 + r. The cofactors below are
    // the inverse transpose times the determinant; normalizing removes the size of that factor, so
    // no division by it is needed.
    const double* m = t.values;
    auto at = [&](int r, int c) { return m[c * 4 + r]; };
    double c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1);
    double c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2);
    double c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
    double c10 = at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2);
    double c11 = at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0);
    double c12 = at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1);
    double c20 = at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1);
    double c21 = at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2);
    double c22 = at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0);
    double det = at(0, 0) * c00 + at(0, 1) * c01 + at(0, 2) * c02;
    // A mirroring transform has a negative determinant, which would turn the cofactor result
    // around; the sign undoes that. Scaling x by -1 then takes the normal (1, 0, 0) to (-1, 0, 0)
    // and leaves (0, 1, 0) alone.
    double sign = det < 0 ? -1.0 : 1.0;
    return normalized({sign * (c00 * n.x + c01 * n.y + c02 * n.z), sign * (c10 * n.x + c11 * n.y + c12 * n.z),
                       sign * (c20 * n.x + c21 * n.y + c22 * n.z)});
}

// The value counterpart of copyOut: a short buffer gets the first len items without an error, and
// count tells how many were copied, not how many exist. Callers size their buffers from the
// matching count getter.
template <class T>
SUResult copyValues(const std::vector<T>& values, size_t len, T out[], size_t* count)
{
    if (!out || !count)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    size_t n = std::min(len, values.size());
    std::copy(values.begin(), values.begin() + n, out);
    *count = n;
    return SU_ERROR_NONE;
}

template <class T>
SUResult releaseTransient(void** ptr, Kind kind)
{
    // The object must leave the registry before it is deleted, so that lookups stop finding it
    // first. A handle the registry does not give up is refused and nothing is freed.
    if (!takeTransient(kind, *ptr))
        return SU_ERROR_INVALID_INPUT;
    // The handle is untyped, so it is read as the common base and then stepped down to T. The kind
    // passed in must therefore be that of T, or the wrong destructor would run.
    delete static_cast<T*>(static_cast<Object*>(*ptr));
    *ptr = nullptr;
    return SU_ERROR_NONE;
}

// Gives the caller ownership of a new object, to be ended with the release function of the same
// kind. It is registered before its handle is handed out, because lookups accept only registered
// objects.
template <class T>
SUResult createTransient(void** out)
{
    auto* object = new T();
    registerTransient(object);
    *out = object;
    return SU_ERROR_NONE;
}

} // namespace

extern "C" {

// ---- Strings

SUResult SUStringCreate(SUStringRef* out_string_ref)
{
    SU_ENTER();
    if (!out_string_ref)
        return SU_ERROR_NULL_POINTER_INPUT;
    return createTransient<String>(&out_string_ref->ptr);
}

SUResult SUStringCreateFromUTF8(SUStringRef* out_string_ref, const char* char_array)
{
    SU_ENTER();
    if (!out_string_ref)
        return SU_ERROR_NULL_POINTER_INPUT;
    if (!char_array)
        return SU_ERROR_NULL_POINTER_INPUT;
    auto* s = new String();
    s->utf8 = char_array;
    // Registered only once the text is in place, so no lookup can reach a half-filled string.
    registerTransient(s);
    out_string_ref->ptr = s;
    return SU_ERROR_NONE;
}

SUResult SUStringCreateFromUTF16(SUStringRef* out_string_ref, const unichar* char_array)
{
    SU_ENTER();
    if (!out_string_ref || !char_array)
        return SU_ERROR_NULL_POINTER_INPUT;
    auto* s = new String();
    // The view runs up to the first zero unit, so the input must be terminated. Strings are held
    // as UTF-8 whichever function creates them.
    s->utf8 = os::toUtf8(std::u16string_view(char_array));
    registerTransient(s);
    out_string_ref->ptr = s;
    return SU_ERROR_NONE;
}

SUResult SUStringRelease(SUStringRef* string_ref)
{
    SU_ENTER();
    if (!string_ref)
        return SU_ERROR_NULL_POINTER_INPUT;
    return releaseTransient<String>(&string_ref->ptr, Kind::String);
}

SUResult SUStringGetUTF8Length(SUStringRef string_ref, size_t* out_length)
{
    // Counts bytes without the terminator, so SUStringGetUTF8 needs a buffer one larger to return
    // the whole text.
    return readHandle(__func__, string_ref, [&](String& s) { return setOut(out_length, s.utf8.size()); });
}

SUResult SUStringGetUTF16Length(SUStringRef string_ref, size_t* out_length)
{
    // Converts the whole text just to count its units; a character outside the basic plane counts
    // as two.
    return readHandle(__func__, string_ref,
                      [&](String& s) { return setOut(out_length, toUtf16(s.utf8).size()); });
}

SUResult SUStringGetUTF8(SUStringRef string_ref, size_t char_array_length, char out_char_array[],
                         size_t* out_length)
{
    return readHandle(__func__, string_ref, [&](String& s) {
        return copyText(s.utf8, char_array_length, out_char_array, out_length);
    });
}

SUResult SUStringGetUTF16(SUStringRef string_ref, size_t char_array_length, unichar out_char_array[],
                          size_t* out_length)
{
    return readHandle(__func__, string_ref, [&](String& s) {
        return copyText(toUtf16(s.utf8), char_array_length, out_char_array, out_length);
    });
}

// ---- Mesh helpers

SUResult SUMeshHelperCreate(SUMeshHelperRef* mesh_ref, SUFaceRef face)
{
    SU_ENTER();
    if (!mesh_ref)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    // Held by a unique_ptr so that the early return for a bad face frees it.
    auto helper = std::make_unique<MeshHelper>();
    {
        // The lock covers all reading of the face, its parent and its materials. The helper keeps
        // its own copies, so its getters need no model lock.
        SU_READ;
        auto* f = live<Face>(face.ptr, Kind::Face);
        if (!f)
            return SU_ERROR_INVALID_INPUT;
        Triangulation triangulation = triangulate(f->outer, f->holes);
        // Corners are numbered with the outer loop first and then each hole in turn. Stored
        // texture coordinates are indexed in the same order: with a four-corner outer loop, the
        // first hole starts at index 4.
        std::vector<SUPoint3D> local = f->outer;
        for (const auto& hole : f->holes)
            local.insert(local.end(), hole.begin(), hole.end());
        SUTransformation reported = contentsTransform(*f->parent);
        bool moved = !isIdentity(reported);
        SUVector3D n = triangulation.normal;
        // The back is projected along the opposite normal, so its coordinates run the other way
        // across the face than those of the front.
        SUVector3D back{-n.x, -n.y, -n.z};
        SUVector3D out_normal = moved ? transformNormal(reported, n) : n;
        // Pushes one entry per corner to four parallel arrays, so a single vertex index serves
        // positions, normals and both sets of texture coordinates. The face is flat, hence the
        // shared normal. Stored coordinates, when present, must cover every corner.
        for (size_t i = 0; i < local.size(); ++i) {
            helper->vertices.push_back(moved ? su::transformPoint(reported, local[i]) : local[i]);
            helper->normals.push_back(out_normal);
            // Texture coordinates stay attached to the face's own coordinates.
            helper->front_stq.push_back(
                f->front_uv.empty() ? project(local[i], n, f->material)
                                    : SUPoint3D{f->front_uv[i].s, f->front_uv[i].t, f->front_uv[i].q});
            helper->back_stq.push_back(f->back_uv.empty()
                                           ? project(local[i], back, f->back)
                                           : SUPoint3D{f->back_uv[i].s, f->back_uv[i].t, f->back_uv[i].q});
        }
        helper->indices = std::move(triangulation.indices);
        // A mirroring move turns the loops over: wind the triangles back to counter-clockwise
        // seen from the (moved) front.
        const double* m = reported.values;
        // Determinant of the linear part, read by column; it is negative exactly when the move
        // mirrors. Scaling x by -1 gives -1, and a triangle 0, 1, 2 becomes 0, 2, 1.
        double det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                     m[8] * (m[1] * m[6] - m[5] * m[2]);
        if (moved && det < 0)
            for (size_t i = 0; i + 2 < helper->indices.size(); i += 3)
                std::swap(helper->indices[i + 1], helper->indices[i + 2]);
    }
    // The unique_ptr still owns the helper during registration and would free it if that threw;
    // only then does ownership pass to the caller.
    registerTransient(helper.get());
    mesh_ref->ptr = helper.release();
    return SU_ERROR_NONE;
}

SUResult SUMeshHelperRelease(SUMeshHelperRef* mesh_ref)
{
    SU_ENTER();
    if (!mesh_ref)
        return SU_ERROR_NULL_POINTER_INPUT;
    return releaseTransient<MeshHelper>(&mesh_ref->ptr, Kind::MeshHelper);
}

SUResult SUMeshHelperGetNumVertices(SUMeshHelperRef mesh_ref, size_t* count)
{
    return readHandle(__func__, mesh_ref, [&](MeshHelper& h) { return setOut(count, h.vertices.size()); });
}

SUResult SUMeshHelperGetNumTriangles(SUMeshHelperRef mesh_ref, size_t* count)
{
    // Indices come in threes, one triple per triangle. SUMeshHelperGetVertexIndices counts single
    // indices, so two triangles need a buffer of six.
    return readHandle(__func__, mesh_ref, [&](MeshHelper& h) { return setOut(count, h.indices.size() / 3); });
}

SUResult SUMeshHelperGetVertexIndices(SUMeshHelperRef mesh_ref, size_t len, size_t indices[], size_t* count)
{
    return readHandle(__func__, mesh_ref,
                      [&](MeshHelper& h) { return copyValues(h.indices, len, indices, count); });
}

SUResult SUMeshHelperGetVertices(SUMeshHelperRef mesh_ref, size_t len, SUPoint3D vertices[], size_t* count)
{
    return readHandle(__func__, mesh_ref,
                      [&](MeshHelper& h) { return copyValues(h.vertices, len, vertices, count); });
}

SUResult SUMeshHelperGetNormals(SUMeshHelperRef mesh_ref, size_t len, SUVector3D normals[], size_t* count)
{
    return readHandle(__func__, mesh_ref,
                      [&](MeshHelper& h) { return copyValues(h.normals, len, normals, count); });
}

SUResult SUMeshHelperGetFrontSTQCoords(SUMeshHelperRef mesh_ref, size_t len, SUPoint3D stq[], size_t* count)
{
    return readHandle(__func__, mesh_ref,
                      [&](MeshHelper& h) { return copyValues(h.front_stq, len, stq, count); });
}

SUResult SUMeshHelperGetBackSTQCoords(SUMeshHelperRef mesh_ref, size_t len, SUPoint3D stq[], size_t* count)
{
    return readHandle(__func__, mesh_ref,
                      [&](MeshHelper& h) { return copyValues(h.back_stq, len, stq, count); });
}

// ---- Instance paths

SUResult SUInstancePathCreate(SUInstancePathRef* instance_path)
{
    SU_ENTER();
    if (!instance_path)
        return SU_ERROR_NULL_POINTER_INPUT;
    return createTransient<InstancePath>(&instance_path->ptr);
}

SUResult SUInstancePathRelease(SUInstancePathRef* instance_path)
{
    SU_ENTER();
    if (!instance_path)
        return SU_ERROR_NULL_POINTER_INPUT;
    return releaseTransient<InstancePath>(&instance_path->ptr, Kind::InstancePath);
}

SUResult SUInstancePathIsEmpty(SUInstancePathRef instance_path, bool* is_empty)
{
    return readHandle(__func__, instance_path,
                      [&](InstancePath& p) { return setOut(is_empty, p.elements.empty()); });
}

SUResult SUInstancePathGetFullDepth(SUInstancePathRef instance_path, size_t* depth)
{
    // The leaf is counted too: SUInstancePathGetLeaf returns the last of these same elements.
    return readHandle(__func__, instance_path,
                      [&](InstancePath& p) { return setOut(depth, p.elements.size()); });
}

SUResult SUInstancePathGetInstanceAtDepth(SUInstancePathRef instance_path, size_t depth,
                                          SUComponentInstanceRef* instance)
{
    return readHandle(__func__, instance_path, [&](InstancePath& p) {
        if (!instance)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        // Depth 0 is the outermost stored element, and a path of three elements accepts 0 to 2.
        if (depth >= p.elements.size())
            return SU_ERROR_OUT_OF_RANGE;
        // The path does not keep its elements alive, so each is checked against the live objects.
        // readHandle holds the model lock here, which keeps the answer valid until the output is
        // set.
        Object* o = liveObject(p.elements[depth]);
        if (!o)
            return SU_ERROR_INVALID_INPUT;
        // The leaf may be something other than an instance, such as a face; that is reported as
        // missing data rather than as a bad handle.
        if (o->kind != Kind::Group && o->kind != Kind::Instance)
            return SU_ERROR_NO_DATA;
        instance->ptr = o;
        return SU_ERROR_NONE;
    });
}

SUResult SUInstancePathGetLeaf(SUInstancePathRef instance_path, SUEntityRef* entity)
{
    return readHandle(__func__, instance_path, [&](InstancePath& p) {
        if (!entity)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        if (p.elements.empty())
            return SU_ERROR_NO_DATA;
        Object* o = liveObject(p.elements.back());
        if (!o)
            return SU_ERROR_INVALID_INPUT;
        entity->ptr = o;
        return SU_ERROR_NONE;
    });
}

// ---- Entity lists

SUResult SUEntityListCreate(SUEntityListRef* list)
{
    SU_ENTER();
    if (!list)
        return SU_ERROR_NULL_POINTER_INPUT;
    return createTransient<EntityList>(&list->ptr);
}

SUResult SUEntityListRelease(SUEntityListRef* list)
{
    SU_ENTER();
    if (!list)
        return SU_ERROR_NULL_POINTER_INPUT;
    // Iterators still pointing into this list are not released with it, but lookup rejects them
    // from then on.
    return releaseTransient<EntityList>(&list->ptr, Kind::EntityList);
}

SUResult SUEntityListIteratorCreate(SUEntityListIteratorRef* iterator)
{
    SU_ENTER();
    if (!iterator)
        return SU_ERROR_NULL_POINTER_INPUT;
    return createTransient<EntityListIterator>(&iterator->ptr);
}

SUResult SUEntityListIteratorRelease(SUEntityListIteratorRef* iterator)
{
    SU_ENTER();
    if (!iterator)
        return SU_ERROR_NULL_POINTER_INPUT;
    return releaseTransient<EntityListIterator>(&iterator->ptr, Kind::EntityListIterator);
}

SUResult SUEntityListBegin(SUEntityListRef list, SUEntityListIteratorRef* iterator)
{
    return readHandle(__func__, list, [&](EntityList& l) {
        if (!iterator)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        // Uses transient rather than lookup, because lookup refuses an iterator that has no live
        // list yet, and this call is what attaches one. Calling it again rewinds the iterator or
        // moves it to another list.
        auto* it = transient<EntityListIterator>(iterator->ptr, Kind::EntityListIterator);
        if (!it)
            return SU_ERROR_INVALID_OUTPUT;
        it->list = &l;
        it->position = 0;
        return SU_ERROR_NONE;
    });
}

SUResult SUEntityListIteratorGetEntity(SUEntityListIteratorRef iterator, SUEntityRef* entity)
{
    return readHandle(__func__, iterator, [&](EntityListIterator& it) {
        if (!entity)
            return SU_ERROR_NULL_POINTER_OUTPUT;
        // A position equal to the size is the end, which is also where an empty list starts.
        if (it.position >= it.list->entities.size())
            return SU_ERROR_OUT_OF_RANGE;
        entity->ptr = it.list->entities[it.position];
        return SU_ERROR_NONE;
    });
}

SUResult SUEntityListIteratorNext(SUEntityListIteratorRef iterator)
{
    return readHandle(__func__, iterator, [&](EntityListIterator& it) {
        // Stepping off the last entity succeeds and leaves the iterator at the end; only the next
        // step fails. With two entities, two calls succeed and the third returns
        // SU_ERROR_OUT_OF_RANGE.
        if (it.position >= it.list->entities.size())
            return SU_ERROR_OUT_OF_RANGE;
        ++it.position;
        return SU_ERROR_NONE;
    });
}

SUResult SUEntityListIteratorIsInRange(SUEntityListIteratorRef iterator, bool* in_range)
{
    return readHandle(__func__, iterator, [&](EntityListIterator& it) {
        // Being at the end is an ordinary answer here, not an error, so loops can test this before
        // they read an entity.
        return setOut(in_range, it.position < it.list->entities.size());
    });
}

// ---- Geometry

SUResult SUPoint3DTransform(const SUTransformation* transform, SUPoint3D* point)
{
    SU_ENTER();
    if (!transform || !point)
        return SU_ERROR_NULL_POINTER_INPUT;
    *point = su::transformPoint(*transform, *point);
    return SU_ERROR_NONE;
}

SUResult SUTransformationMultiply(const SUTransformation* t1, const SUTransformation* t2,
                                  SUTransformation* out_transform)
{
    SU_ENTER();
    if (!t1 || !t2)
        return SU_ERROR_NULL_POINTER_INPUT;
    if (!out_transform)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    *out_transform = su::multiply(*t1, *t2);
    return SU_ERROR_NONE;
}

SUResult SUTransformationGetInverse(const SUTransformation* transform, SUTransformation* inverse)
{
    SU_ENTER();
    if (!transform)
        return SU_ERROR_NULL_POINTER_INPUT;
    if (!inverse)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    // The result is complete before the output is written, so both pointers may name the same
    // matrix. Without an inverse the output keeps its old value.
    std::optional<SUTransformation> result = su::inverse(*transform);
    if (!result)
        return SU_ERROR_OUT_OF_RANGE;
    *inverse = *result;
    return SU_ERROR_NONE;
}

} // extern "C"
