#pragma once
// Small readers over the C API for the stand-in's tests.
#include "platform/sketchup/Model.h"

#include <string>
#include <vector>

namespace sketchup_test {

struct HelperMesh {
    std::vector<SUPoint3D> vertices;
    std::vector<SUVector3D> normals;
    std::vector<SUPoint3D> front, back;
    std::vector<size_t> indices;
};

inline HelperMesh readHelper(SUFaceRef face)
{
    HelperMesh mesh;
    SUMeshHelperRef helper = SU_INVALID;
    if (SUMeshHelperCreate(&helper, face) != SU_ERROR_NONE)
        return mesh;
    size_t vertices = 0, triangles = 0, count = 0;
    SUMeshHelperGetNumVertices(helper, &vertices);
    SUMeshHelperGetNumTriangles(helper, &triangles);
    mesh.vertices.resize(vertices);
    mesh.normals.resize(vertices);
    mesh.front.resize(vertices);
    mesh.back.resize(vertices);
    mesh.indices.resize(triangles * 3);
    SUMeshHelperGetVertices(helper, vertices, mesh.vertices.data(), &count);
    SUMeshHelperGetNormals(helper, vertices, mesh.normals.data(), &count);
    SUMeshHelperGetFrontSTQCoords(helper, vertices, mesh.front.data(), &count);
    SUMeshHelperGetBackSTQCoords(helper, vertices, mesh.back.data(), &count);
    SUMeshHelperGetVertexIndices(helper, triangles * 3, mesh.indices.data(), &count);
    SUMeshHelperRelease(&helper);
    return mesh;
}

// Reads a string filled by `fill` with the length-then-copy protocol.
template <class Fill>
std::string readString(Fill fill)
{
    SUStringRef s = SU_INVALID;
    SUStringCreate(&s);
    std::string text;
    if (fill(&s) == SU_ERROR_NONE) {
        size_t length = 0, copied = 0;
        SUStringGetUTF8Length(s, &length);
        std::vector<char> buffer(length + 1);
        SUStringGetUTF8(s, length + 1, buffer.data(), &copied);
        text.assign(buffer.data(), copied);
    }
    SUStringRelease(&s);
    return text;
}

inline std::vector<SUPoint3D> rectangle(double x0, double y0, double x1, double y1, double z = 0)
{
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

inline int32_t idOf(SUEntityRef e)
{
    int32_t id = 0;
    SUEntityGetID(e, &id);
    return id;
}

inline bool near(const SUTransformation& a, const SUTransformation& b, double eps = 1e-9)
{
    for (int i = 0; i < 16; ++i)
        if (std::abs(a.values[i] - b.values[i]) > eps)
            return false;
    return true;
}

} // namespace sketchup_test
