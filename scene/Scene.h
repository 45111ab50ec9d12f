#pragma once
// One snapshot of a scene: settings and the lists of everything it carries. Its serialized form
// (a 64-bit content hash, a flags word and the sections) is the body of every set message and
// scene-cache segment.
#include "meshutil/RawVector.h"
#include "scene/Asset.h"
#include "scene/Constraint.h"
#include "scene/InstanceInfo.h"
#include "scene/PropertyInfo.h"
#include "scene/Transform.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

namespace ms {

class Scene;
using ScenePtr = std::shared_ptr<Scene>;
class EntityConverter;
using EntityConverterPtr = std::shared_ptr<EntityConverter>;

struct SceneSettings {
    // 0 the receiver's convention, 1 the other handedness, 2 Z up, 3 both; others: no correction.
    int32_t handedness = 0;
    // Sender units per receiver unit.
    float scale_factor = 1.0f;
};
static_assert(sizeof(SceneSettings) == 8);

// Figures filled by the scene-cache reader; never serialized.
struct SceneLoadStats {
    uint64_t encoded_bytes = 0;
    uint64_t decoded_bytes = 0;
    uint64_t vertex_count = 0;
    float load_ms = 0;
    float read_ms = 0;
    float decode_ms = 0;
    float import_ms = 0;
    float lerp_ms = 0;
};

// How Scene::import prepares a received scene (in memory only).
struct SceneImportSettings {
    uint32_t flags = 0;             // not read by the scene model
    int32_t split_limit = -1;       // into every mesh's refine settings
    int32_t max_bone_influence = 4; // into every mesh's refine settings (4 or 255)
    // Up-axis correction of a Z-up scene: 0 axis exchange, 1 quarter turn of root nodes, other
    // values none.
    int32_t zup_correction = 0;
};

// What the scene-cache reader is opened with: bit 1 of flags diffs each returned frame against
// the previous one; import_settings go to Scene::import.
struct SceneCacheInputSettings {
    uint32_t flags = 0x3;
    SceneImportSettings import_settings;
};

class Scene {
public:
    // Which sections the serialized form carries; bits 7 to 31 are carried as they are.
    enum DataFlagBits : uint32_t {
        kHasSettings = 1u << 0,
        kHasAssets = 1u << 1,
        kHasEntities = 1u << 2,
        kHasConstraints = 1u << 3,
        kHasInstanceInfos = 1u << 4,
        kHasPropertyInfos = 1u << 5,
        kHasInstanceEntities = 1u << 6,
        kSectionBits = 0x7F,
    };

    uint32_t data_flags = 0;
    SceneSettings settings;
    std::vector<AssetPtr> assets;
    std::vector<TransformPtr> entities;
    std::vector<ConstraintPtr> constraints;
    std::vector<InstanceInfoPtr> instance_infos;
    std::vector<PropertyInfoPtr> property_infos;
    std::vector<TransformPtr> instance_entities;
    // Stream buffers that the borrowed arrays of this scene's objects point into.
    std::vector<mu::PlainRawVector<char>> buffers;
    // Scenes kept alive because this one shares or borrows their objects.
    std::vector<ScenePtr> held_scenes;
    SceneLoadStats load_stats;

    Scene();
    ~Scene();

    // Recomputes the section bits of data_flags and writes the scene. Every list element must be
    // non-empty.
    void serialize(std::ostream& os);
    // Reads a scene written by serialize into this scene. Throws std::runtime_error:
    // "[Meshtide] scene stream failed" when the data ends or breaks inside the scene,
    // "[Meshtide] scene hash doesn't match" when the content does not match the stored hash, and
    // the factories' texts for unknown type codes. Sections read before the failure stay.
    // Without `check_hash` the stored hash is read but not compared (for readers of damaged data
    // that must get past it, such as the fuzz targets).
    void deserialize(std::istream& is, bool check_hash = true);
    // A pooled scene read from `is`. Arrays borrow from a mu::MemoryStream's buffer, which must
    // outlive the scene (move it into buffers). On any error the scene goes back to its pool and
    // the exception passes on.
    static ScenePtr create(std::istream& is, bool check_hash = true);

    // Wrapping sum of the hashes of assets, entities, instance infos and instance entities.
    uint64_t hash() const;
    // Back to the state of a new scene; the lists keep their storage.
    void clear();

    // Entity-wise difference of a and b, which must list corresponding entities at the same
    // positions (same id). The result's entities view a's arrays, so a is kept in held_scenes;
    // a position whose ids differ gets a detached clone of a's entity, and the mismatch is
    // reported with both inputs dumped. Lists of different lengths leave the entities alone.
    void diff(const ScenePtr& a, const ScenePtr& b);
    // Entity-wise interpolation from a (t = 0) to b (t = 1). Geometry whose topology is not
    // constant is shared with a; the result may view a's arrays, so the caller keeps a alive
    // (held_scenes). A position whose ids differ gets a detached clone of a's entity.
    void lerp(const Scene& a, const Scene& b, float t);
    // Restores what strip removed from the entities of base at the same positions (same id).
    void merge(const Scene& base);
    // Removes from the entities what equals the entities of base at the same positions.
    void strip(const Scene& base);
    // Converts the scene by its settings through the converter chain, refines every mesh with
    // the import settings, updates bounds, prunes and converts animations, flattens asset names,
    // and leaves the settings at handedness 0 and scale factor 1.
    void import(const SceneImportSettings& settings);
    // Scale (1 / scale_factor, unless it is 1 or NaN), handedness flip (handedness 1 or 3), up-axis
    // correction (handedness 2 or 3, by zup_correction), in this order.
    static std::vector<EntityConverterPtr> buildConverters(const SceneImportSettings& settings,
                                                           const SceneSettings& scene_settings);
    // Gives every entity that is not a plain transform a unique path "/" + name (a hexadecimal
    // counter appended on collisions), in name order, and drops the plain transforms.
    void makeUniqueNames();
    // The first entity whose path equals `path`, or an empty pointer.
    TransformPtr findEntity(const std::string& path) const;
    // Appends other's assets, entities, constraints, instance infos and instance entities (shared)
    // and takes its settings; with move_buffers, also moves its buffers here and clears it.
    void concat(Scene& other, bool move_buffers);
    // Logs id, order and path of every entity as info lines (mu::logInfo).
    void dump() const;

    static void writeEntities(std::ostream& os, const std::vector<TransformPtr>& list);
    // Reads a count and that many entity records (Entity::create) into `list`.
    static void readEntities(std::istream& is, std::vector<TransformPtr>& list);
};

// A cleared scene from the Scene pool.
ScenePtr makePooledScene();

} // namespace ms
