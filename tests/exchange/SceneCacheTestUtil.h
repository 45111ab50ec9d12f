#pragma once
// Scenes, files and comparisons shared by the scene-cache tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/Scene.h"

namespace scene_cache_test {

using Bytes = std::vector<uint8_t>;

// A triangle strip of `vertices` points, lifted by `lift` in z.
inline ms::MeshPtr makeMesh(const std::string& path, int32_t id, int vertices, float lift = 0.0f)
{
    auto m = ms::makePooled<ms::Mesh>();
    m->path = path;
    m->id = id;
    m->points.resize(size_t(vertices));
    for (int i = 0; i < vertices; ++i)
        m->points[size_t(i)] = {float(i / 2), float(i % 2), lift + 0.25f * float(id)};
    for (int i = 0; i + 2 < vertices; ++i) {
        m->counts.push_back(3);
        m->indices.push_back(i);
        m->indices.push_back(i + 1 + (i % 2));
        m->indices.push_back(i + 2 - (i % 2));
    }
    m->setupDataFlags();
    return m;
}

inline ms::TransformPtr makeTransform(const std::string& path, int32_t id, float x)
{
    auto t = ms::makePooled<ms::Transform>();
    t->path = path;
    t->id = id;
    t->position = {x, 1.0f, 2.0f};
    t->rotation = {0, 0, 0, 1};
    t->scale = {1, 1, 1};
    t->setupDataFlags();
    return t;
}

// A transform that stays put and `meshes` meshes of distinct sizes whose points move with k.
// Entities are handed over in descending id order so that the writer's sort matters.
inline ms::ScenePtr makeFrame(int k, int meshes = 3, int base_vertices = 12)
{
    auto s = ms::makePooledScene();
    for (int i = meshes; i >= 1; --i)
        s->entities.push_back(
            makeMesh("/root/mesh" + std::to_string(i), 1 + i, base_vertices + 4 * i, 0.5f * float(k)));
    s->entities.push_back(makeTransform("/root", 1, 3.0f));
    return s;
}

// A detached copy of `s` with the reader's import applied: what reading the frame back gives.
inline ms::ScenePtr expectedOf(const ms::Scene& s, const ms::SceneImportSettings& import = {})
{
    auto r = ms::makePooledScene();
    r->settings = s.settings;
    for (auto& e : s.entities)
        r->entities.push_back(std::static_pointer_cast<ms::Transform>(e->clone(true)));
    std::sort(r->entities.begin(), r->entities.end(), [](auto& a, auto& b) { return a->id < b->id; });
    r->import(import);
    return r;
}

inline void expectSameEntities(const ms::Scene& actual, const ms::Scene& expected)
{
    ASSERT_EQ(actual.entities.size(), expected.entities.size());
    for (size_t i = 0; i < actual.entities.size(); ++i) {
        const auto& a = *actual.entities[i];
        const auto& e = *expected.entities[i];
        EXPECT_EQ(a.id, e.id) << i;
        EXPECT_EQ(a.path, e.path) << i;
        EXPECT_EQ(a.getType(), e.getType()) << i;
        EXPECT_EQ(a.checksumTrans(), e.checksumTrans()) << a.path;
        EXPECT_EQ(a.checksumGeom(), e.checksumGeom()) << a.path;
        EXPECT_EQ(a.vertexCount(), e.vertexCount()) << a.path;
    }
}

inline Bytes readFile(const std::filesystem::path& p)
{
    std::ifstream is(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, const Bytes& bytes, size_t length)
{
    std::ofstream os(p, std::ios::binary | std::ios::trunc);
    os.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(length));
}

inline void writeFile(const std::filesystem::path& p, const Bytes& bytes)
{
    writeFile(p, bytes, bytes.size());
}

template <class T>
T readAt(const Bytes& b, size_t pos)
{
    T v;
    std::memcpy(&v, b.data() + pos, sizeof(T));
    return v;
}

template <class T>
void writeAt(Bytes& b, size_t pos, const T& v)
{
    std::memcpy(b.data() + pos, &v, sizeof(T));
}

} // namespace scene_cache_test
