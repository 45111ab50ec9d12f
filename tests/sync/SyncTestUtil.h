#pragma once
// Small entities for the entity-manager and merged-node tests.
#include <memory>
#include <string>
#include <vector>

#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/Transform.h"

namespace synctest {

inline std::shared_ptr<ms::Transform> makeNode(const std::string& path, bool visible = true,
                                               const std::string& reference = {}, float x = 0.0f)
{
    auto t = ms::makePooled<ms::Transform>();
    t->path = path;
    t->reference = reference;
    t->position = {x, 0.0f, 0.0f};
    t->visibility = visible ? ms::Transform::kVisible : 0u;
    return t;
}

// A triangle (0, 1, 2) at the given x offset of its points.
inline std::shared_ptr<ms::Mesh> makeTriangle(const std::string& path, bool visible = true, float x = 0.0f)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->path = path;
    m->visibility = visible ? ms::Transform::kVisible : 0u;
    m->points = {{x, 0.0f, 0.0f}, {x + 1.0f, 0.0f, 0.0f}, {x, 1.0f, 0.0f}};
    m->counts = {3};
    m->indices = {0, 1, 2};
    return m;
}

inline mu::float4x4 translation(float x, float y, float z)
{
    mu::float4x4 m = mu::float4x4::identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

template <class List>
std::vector<std::string> pathsOf(const List& list)
{
    std::vector<std::string> paths;
    for (const auto& e : list)
        paths.push_back(e->path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace synctest
