#pragma once
// The data of one export run: the part map (which part every instance path belongs to), the
// builder that makes it, and the parts table with the record of each part.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "export/InsertionOrderedMap.h"
#include "meshutil/VectorTypes.h"
#include "platform/sketchup/SUApi.h"
#include "scene/Scene.h"

// The instance chain of a part: instances, groups and images, outermost first; the empty chain is
// the model root. Its leading field is that of InstancePathInfo.
struct MyInstancePath {
    std::vector<SUEntityRef> instances;
};

// Instance path text -> chain of the part that the path belongs to ("/0" -> the empty chain).
using PartMap = std::unordered_map<std::string, MyInstancePath>;

// Axis-aligned bounds of a part's geometry in the part's base frame.
struct PartBounds {
    mu::float3 maximum{0, 0, 0};
    mu::float3 minimum{0, 0, 0};
    bool has_bounds = false;
};

// The conversion context of one part (its mesh manager, scene-cache writer and sender).
class PartContext;

// One part of an export: one subtree of the instance hierarchy with its own scene, package folder
// and groupinfo.json entry. Matrices map row vectors (translation in elements 12-14), in inches.
struct ExportPart {
    // Sets the file name from path_key (MakePartFileName).
    ExportPart(std::string part_path_key, std::string part_title);

    std::string title;     // "Default Group" for the root part, else the chain's last instance's name
    std::string path_key;  // instance path text of the chain ("/0" for the root part)
    std::string file_name; // names the part's cache file, package folder and groupinfo.json ids
    std::shared_ptr<PartContext> context; // owned by the part; empty until its conversion starts
    ms::ScenePtr scene;                   // as read back from the part's scene cache; empty until then
    mu::float4x4 base_transform = mu::float4x4::identity();      // the chain's transforms multiplied
    mu::float4x4 instance_correction = mu::float4x4::identity(); // applied to the part's instances
    mu::float4x4 pivot_transform = mu::float4x4::identity();     // the part's placement
    PartBounds bounds;
    std::string model_key;   // definition id + "-" + material id; empty for a skewed part
    std::string source_part; // path key of the first part with the same model key, or empty
    bool skewed = false;     // the chain's transform has shear: base transform left at identity
};
using ExportPartPtr = std::shared_ptr<ExportPart>;

// path_key with every byte 0x00-0x1F, the byte 0x7F and each of " * / : < > ? \ | replaced by "_"
// ("/0/12/34" gives "_0_12_34").
std::string MakePartFileName(const std::string& path_key);

class ExportContext {
public:
    ExportContext() = default;
    ExportContext(const ExportContext&) = delete;
    ExportContext& operator=(const ExportContext&) = delete;

    PartMap part_map;
    std::function<PartMap()> part_map_builder; // empty until the export chooses one

    // The parts table, keyed by path key, in creation order. Safe from any thread.

    // The part under path_key, or an empty pointer.
    ExportPartPtr FindPart(const std::string& path_key) const;
    // The part under path_key. When there is none, create() makes it while the table is locked, so
    // two threads never create one key twice; it may read the table (the lock is recursive) but
    // must not add parts. Its part is entered last; an empty result is not entered.
    template <class Create>
    ExportPartPtr FindOrAddPart(const std::string& path_key, Create&& create)
    {
        std::lock_guard<std::recursive_mutex> guard(m_parts_lock);
        if (const ExportPartPtr* found = m_parts.find(path_key))
            return *found;
        ExportPartPtr part = std::forward<Create>(create)();
        if (part)
            m_parts[path_key] = part;
        return part;
    }
    // A copy of the table's parts in creation order.
    std::vector<ExportPartPtr> Parts() const;
    std::size_t PartCount() const;
    void ClearParts();

private:
    mutable std::recursive_mutex m_parts_lock;
    InsertionOrderedMap<ExportPartPtr> m_parts; // guarded by m_parts_lock
};
