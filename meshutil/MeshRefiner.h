#pragma once
// Re-indexing of polygon meshes for the renderer: per-corner attributes become per-vertex by
// splitting vertices whose corners disagree, faces become triangles (1- and 2-corner faces stay
// points and lines), vertex ranges (splits) stay below a limit and index ranges (submeshes) are
// grouped by material.
//
// Use: set split_limit and the inputs, buildConnection, register attributes, then
// splitAndReindex, triangulate and buildSubmeshes once each, and read the results. The inputs
// must be consistent (counts adding up to the index count, indices below the point count,
// material ids one per kept face); nothing is checked.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "meshutil/ConnectionData.h"
#include "meshutil/RawVector.h"
#include "meshutil/VectorTypes.h"

namespace mu {

class MeshRefiner {
public:
    struct Split {
        int32_t submesh_count;
        int32_t submesh_offset; // first entry of submeshes
        int32_t vertex_count;
        int32_t vertex_offset; // first entry of new_points
        int32_t index_count;
        int32_t index_offset; // first entry of new_indices
        int32_t face_count;
        int32_t face_offset; // first kept face
        int32_t triangle_index_count;
        int32_t line_index_count;
        int32_t point_count;
    };

    struct Submesh {
        int32_t topology; // 0 points, 1 lines, 2 triangles
        int32_t split_index;
        int32_t submesh_index; // position among the submeshes of its split
        int32_t index_count;
        int32_t index_offset; // first entry of result_indices
        int32_t material_id;
    };

    // A per-corner attribute that decides whether a corner can share an output vertex.
    class IAttribute {
    public:
        virtual ~IAttribute() = default;
        // Called once before re-indexing.
        virtual void prepare(int32_t vertex_count, int32_t index_count) = 0;
        // True when the corner's value equals the one already given to the output vertex.
        virtual bool compare(int32_t vertex, int32_t corner) = 0;
        // Gives the next output vertex the value of the corner.
        virtual void emit(int32_t corner) = 0;
        // Forgets all output values.
        virtual void clear() = 0;
    };

    // Per-corner values compared exactly; the output values and the corner that made each output
    // vertex (remap) go into the caller's arrays.
    template <class T>
    class ExpandedAttribute final : public IAttribute {
    public:
        ExpandedAttribute(const T* values, size_t value_count, PlainRawVector<T>& output_values,
                          PlainRawVector<int32_t>& output_remap)
            : source(values), source_size(value_count), output(&output_values), remap(&output_remap)
        {}

        void prepare(int32_t, int32_t) override { clear(); }
        bool compare(int32_t vertex, int32_t corner) override
        {
            const T& a = source[corner];
            const T& b = (*output)[vertex];
            for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i)
                if (!(a[i] == b[i]))
                    return false;
            return true;
        }
        void emit(int32_t corner) override
        {
            output->push_back(source[corner]);
            remap->push_back(corner);
        }
        void clear() override { output->resize(0); }

        const T* source;
        size_t source_size;
        PlainRawVector<T>* output;
        PlainRawVector<int32_t>* remap;
    };

    static constexpr int kMaxAttributes = 16;

    MeshRefiner();
    ~MeshRefiner();
    MeshRefiner(const MeshRefiner&) = delete;
    MeshRefiner& operator=(const MeshRefiner&) = delete;

    // Registers a per-corner attribute, compared in registration order. Throws std::length_error
    // past kMaxAttributes.
    template <class T>
    void addExpandedAttribute(std::span<const T> source, PlainRawVector<T>& output,
                              PlainRawVector<int32_t>& remap)
    {
        static_assert(sizeof(ExpandedAttribute<T>) <= sizeof(AttributeSlot));
        void* slot = attributeSlot();
        attributes.push_back(new (slot) ExpandedAttribute<T>(source.data(), source.size(), output, remap));
    }

    // Builds `connection` from the inputs unless it already has one entry per point.
    void buildConnection();
    // Fills new_points, new_to_old, new_counts, new_indices, splits and the attributes' outputs.
    void splitAndReindex();
    // Fan-triangulates the kept faces into triangle_indices (flip reverses the winding) and keeps
    // lines and points in line_indices and point_indices.
    void triangulate(bool flip);
    // Fills result_indices and submeshes and completes splits. Empty material ids give one
    // submesh per topology and split; otherwise triangles are grouped by id (by id >> 16 when
    // packed, with id & 0xFFFF as the material), negative ids counting as 0.
    void buildSubmeshes(std::span<const int32_t> material_ids, bool packed);
    void buildDefaultSubmeshes();
    void linkSubmeshes();

    int32_t split_limit = 0; // largest vertex count of a split; 0 or less: no limit
    bool emit_points = true;
    bool emit_lines = true;
    bool emit_triangles = true;

    std::span<const int32_t> counts;
    std::span<const int32_t> indices;
    std::span<const float3> points;

    PlainRawVector<int32_t> old_to_new;
    PlainRawVector<int32_t> new_to_old;
    PlainRawVector<int32_t> new_counts;
    PlainRawVector<int32_t> new_indices;
    PlainRawVector<int32_t> triangle_indices;
    PlainRawVector<int32_t> line_indices;
    PlainRawVector<int32_t> point_indices;
    PlainRawVector<int32_t> result_indices;
    PlainRawVector<float3> new_points;
    PlainRawVector<Split> splits;
    PlainRawVector<Submesh> submeshes;
    ConnectionData connection;
    PlainRawVector<IAttribute*> attributes;

private:
    struct alignas(16) AttributeSlot {
        std::byte bytes[64];
    };

    bool isKept(int32_t count) const;
    void* attributeSlot();

    std::unique_ptr<AttributeSlot[]> m_attribute_storage;
};

} // namespace mu
