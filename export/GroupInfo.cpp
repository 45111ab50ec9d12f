/*
 * Builds the JSON text that describes the exported parts as a flat list of models and a flat list
 * of groups, linked by parent ids. The hierarchy comes from the file names: what stands before the
 * last "_" names the parent. WriteGroupInfo visits the parts once to fill two insertion-ordered
 * maps, then counts from the longest ids upwards, folds groups that hold a single model into their
 * parents, and prints last, because folding changes both which groups appear and which parent a
 * model names.
 */
#include "export/GroupInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/PartContext.h"
#include "meshutil/Math.h"
#include "scene/Mesh.h"

namespace {

// The renderer reads these pieces literally; tabs, spaces and line feeds included.
constexpr const char* kFileHead = "{\n";
constexpr const char* kDependsLine = "\"resourceDependsType\": 3,\n";
constexpr const char* kModelsHead = "\"models\": [\n";
constexpr const char* kListSeparator = ", \n";
constexpr const char* kModelsTail = "],\n";
constexpr const char* kGroupsHead = "\"groups\": [\n";
constexpr const char* kGroupsTail = "]\n";
constexpr const char* kFileTail = "}\n";
constexpr const char* kGroupIdOpener = "{\n\"id\": \"";
constexpr const char* kGroupParent = "\",\n\"parent\": \"";
constexpr const char* kGroupTitle = "\",\n\"title\": \"";
constexpr const char* kGroupCloser = "\"\n}";
constexpr const char* kModelOpener = "{";
constexpr const char* kModelId = "\n\"id\": \"";
constexpr const char* kModelParent = ",\n\"parent\": \"";
constexpr const char* kModelTitle = ",\n\"title\": \"";
constexpr const char* kValueEnd = "\"";
constexpr const char* kModelTransform = ",\n\"transform\": ";
constexpr const char* kExtraSeparator = ",";
constexpr const char* kModelCloser = "\n}";
constexpr const char* kExtraProperty = "\"autoAlignToWorld\": true";
// The pieces form valid JSON only in the order FormatTransformBlock joins them: kTranslationX and
// kScaleX each close the object before them, and kBlockEnd closes the last one and the whole
// block. kNextY and kNextZ serve all three objects.
constexpr const char* kRotationX = " \t\t\t\t{\n \t\t\t\t\t\"rotation\":\n \t\t\t\t\t{\n \t\t\t\t\t\t\"x\": ";
constexpr const char* kNextY = ",\n \t\t\t\t\t\t\"y\": ";
constexpr const char* kNextZ = ",\n \t\t\t\t\t\t\"z\": ";
constexpr const char* kNextW = ",\n \t\t\t\t\t\t\"w\": ";
constexpr const char* kTranslationX =
    "\n \t\t\t\t\t},\n \t\t\t\t\t\t\"translation\":\n \t\t\t\t\t{\n \t\t\t\t\t\t\"x\": ";
constexpr const char* kScaleX =
    "\n \t\t\t\t\t},\n \t\t\t\t\t\t\"scale3D\":\n \t\t\t\t\t{\n \t\t\t\t\t\t\"x\": ";
constexpr const char* kBlockEnd = "\n \t\t\t\t\t}\n \t\t\t\t}\n";

constexpr float kInchesToCentimetres = 2.54f;

// Six decimals, so 2.54 becomes "2.540000". The largest float takes 39 digits before the point, 47
// characters with sign and decimals, which fits the buffer.
std::string Number(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// Titles are escaped byte by byte; bytes from 0x20 up, including those of UTF-8 sequences, pass
// unchanged apart from the quote and the backslash.
std::string EscapeJson(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// The length of an axis row is the scale along that axis. Rows start every four floats, so row 1
// begins at m[4]; the fourth float is left out.
float RowLength(const mu::float4x4& m, int row)
{
    const float* axis = &m.m[4 * row];
    return std::sqrt((axis[0] * axis[0] + axis[1] * axis[1]) + axis[2] * axis[2]);
}

// The renderer's frame exchanges the first two axes and negates w; translations go from inches to
// centimetres.
std::string FormatTransformBlock(const mu::float4x4& pivot)
{
    // The sign goes into all three scales: negating three axes gives (-1)^3 = -1, so a mirrored
    // pivot keeps its handedness, which a rotation cannot express.
    const float sign = mu::DeterminantSign(pivot);
    float sx = sign * RowLength(pivot, 0);
    float sy = sign * RowLength(pivot, 1);
    float sz = sign * RowLength(pivot, 2);
    // Rounding is all or nothing: 1.00005, 1, 1 becomes exactly 1, 1, 1, but 1.00005, 1, 2 stays
    // as it is. Mirrored scales near -1 are not touched.
    const auto nearOne = [](float s) { return std::fabs(s - 1.0f) <= 1e-4f; };
    if (nearOne(sx) && nearOne(sy) && nearOne(sz))
        sx = sy = sz = 1.0f;
    const mu::quatf q = PivotRotation(pivot);
    const float tx = pivot.m[12], ty = pivot.m[13], tz = pivot.m[14];

    std::string block;
    // Rotation, translation and scale must all exchange x and y alike, or they would describe
    // different frames. A translation of 10, 20, 0 inches is written as x 50.8, y 25.4, z 0.
    block += kRotationX + Number(q.y);
    block += kNextY + Number(q.x);
    block += kNextZ + Number(q.z);
    block += kNextW + Number(-q.w);
    block += kTranslationX + Number(ty * kInchesToCentimetres);
    block += kNextY + Number(tx * kInchesToCentimetres);
    block += kNextZ + Number(tz * kInchesToCentimetres);
    block += kScaleX + Number(sy);
    block += kNextY + Number(sx);
    block += kNextZ + Number(sz);
    block += kBlockEnd;
    return block;
}

// Accepts null, so callers can pass a failed lookup straight in. The type is tested before the
// cast, which is valid only for meshes.
bool IsMeshWithPoints(const ms::Transform* entity)
{
    return entity && entity->getType() == ms::EntityType::Mesh &&
           !static_cast<const ms::Mesh*>(entity)->points.empty();
}

// "[G]" + the file name up to its last "_", or empty when nothing stands before it.
std::string ParentGroupId(const std::string& file_name)
{
    // Takes a file name, not a group id: "_0_2_1" gives "[G]_0_2", while "_0" has its only "_" at
    // position 0 and gives an empty id.
    const size_t cut = file_name.rfind('_');
    if (cut == std::string::npos || cut == 0)
        return {};
    return "[G]" + file_name.substr(0, cut);
}

// An entry can be created by a child before, or without, a part of its own; its text then stays
// empty, and such an entry is not printed.
struct GroupEntry {
    std::string text;
    int models = 0;
    // Counts as the file's groups list sees them: models and child groups that count any.
    int count = 0;
    // Models, plus one per part of a child group that held a model or child group when visited:
    // decides only when a parent's entry is created, so that entries keep their order.
    int visit_count = 0;
};

} // namespace

// A degenerate pivot can lead to NaN or infinite components, which "%f" would print as words that
// are not JSON numbers; the identity takes their place.
mu::quatf PivotRotation(const mu::float4x4& pivot)
{
    const mu::quatf q = mu::MatrixToQuaternion(pivot);
    if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))
        return q;
    return mu::quatf::identity();
}

bool SceneHasMesh(const ms::Scene& scene)
{
    for (const ms::TransformPtr& entity : scene.entities) {
        if (IsMeshWithPoints(entity.get()))
            return true;
        // An entity that is no mesh itself still counts when the entity it refers to is a mesh
        // with points. The reference is followed one step only.
        if (entity && !entity->reference.empty() &&
            IsMeshWithPoints(scene.findEntity(entity->reference).get()))
            return true;
    }
    return false;
}

// Only the title is escaped. The id, the parent, the transform and the extra properties go in as
// they stand, so the caller must hand over text that is already valid at that place.
std::string FormatModelEntry(const ModelEntry& model)
{
    std::string text = kModelOpener;
    text += kModelId + model.id + kValueEnd;
    text += kModelParent + model.parent + kValueEnd;
    text += kModelTitle + EscapeJson(model.title) + kValueEnd;
    if (!model.transform.empty())
        text += kModelTransform + model.transform;
    for (const std::string& extra : model.extra_properties)
        text += kExtraSeparator + extra;
    text += kModelCloser;
    return text;
}

std::string WriteGroupInfo(const ExportContext& context)
{
    InsertionOrderedMap<ModelEntry> models;
    InsertionOrderedMap<GroupEntry> groups;

    for (const PartContextPtr& part : context.Parts()) {
        const std::string gid = "[G]" + part->file_name;
        const std::string parent_gid = ParentGroupId(part->file_name);
        // The entry may already exist, created by a child part visited earlier; it then keeps its
        // place in the order and its visit count.
        GroupEntry& group = groups[gid];
        if (part->scene && SceneHasMesh(*part->scene)) {
            ModelEntry& model = models[part->file_name];
            model.id = part->file_name;
            model.title = part->title;
            model.parent = gid;
            // An empty transform makes FormatModelEntry leave the property out, so a pivot within
            // 1e-4 of the identity writes none.
            model.transform = mu::NearEqual(part->pivot_transform, mu::float4x4::identity(), 1e-4f)
                                  ? std::string()
                                  : FormatTransformBlock(part->pivot_transform);
            model.extra_properties.emplace_back(kExtraProperty);
            ++group.models;
            ++group.visit_count;
        }
        group.text = kGroupIdOpener + gid + kGroupParent + parent_gid + kGroupTitle +
                     EscapeJson(part->title) + kGroupCloser;
        // A top part has an empty parent id, so this can create an entry under the empty key. It
        // gets no text, and the counting below skips it.
        if (group.visit_count > 0)
            ++groups[parent_gid].visit_count;
    }

    // Counted bottom-up rather than while visiting: a part standing before the parts below it
    // would otherwise not count for its own parent group. A parent's id is a strict prefix of its
    // children's, so longer ids come first.
    std::vector<std::pair<const std::string*, GroupEntry*>> by_depth;
    // Pointers into groups are held from here on, so the steps below look groups up with find and
    // not with [], which could insert.
    for (auto& [gid, group] : groups) {
        group.count = group.models;
        by_depth.emplace_back(&gid, &group);
    }
    std::stable_sort(by_depth.begin(), by_depth.end(),
                     [](const auto& a, const auto& b) { return a.first->size() > b.first->size(); });
    // Each non-empty group adds 1 to its parent, however much it holds. With one model in "_0_1_2"
    // and parts "_0" and "_0_1" above it, the counts become 1 for "[G]_0_1_2", then "[G]_0_1",
    // then "[G]_0".
    for (const auto& [gid, group] : by_depth) {
        if (group->count == 0 || gid->empty())
            continue;
        // ParentGroupId expects a file name, so the three characters of "[G]" are cut off first.
        if (GroupEntry* parent = groups.find(ParentGroupId(gid->substr(3))))
            ++parent->count;
    }

    // A group holding only one model is left out; the model moves into the parent group.
    for (auto& [id, model] : models) {
        // The top group keeps its model even when it is alone: cutting at the last "_" would leave
        // just "[G]" as the parent.
        if (model.parent == "[G]_0")
            continue;
        GroupEntry* group = groups.find(model.parent);
        // The group was reached through its own model, so a count of 1 can only be that model. The
        // parent's count stays, as the model takes the group's place there: "[G]_0_1_2" drops to 0
        // and the model's parent becomes "[G]_0_1". It moves up one level only.
        if (group && group->count == 1) {
            group->count = 0;
            model.parent = model.parent.substr(0, model.parent.rfind('_'));
        }
    }

    std::string text = std::string(kFileHead) + kDependsLine + kModelsHead;
    bool first = true;
    for (const auto& [id, model] : models) {
        // JSON allows no comma after the last element, so the separator goes before each entry but
        // the first.
        if (!first)
            text += kListSeparator;
        text += FormatModelEntry(model);
        first = false;
    }
    text += kModelsTail;
    text += kGroupsHead;
    first = true;
    for (const auto& [gid, group] : groups) {
        // A count of 0 means that the group is empty or was folded above; an empty text means that
        // it is known only as a parent id.
        if (group.count <= 0 || group.text.empty())
            continue;
        if (!first)
            text += kListSeparator;
        text += group.text;
        first = false;
    }
    text += kGroupsTail;
    text += kFileTail;
    return text;
}
