// Call counts and failure injection of the C API functions.
#include "platform/sketchup/ModelData.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace su {

namespace {

// Every function of the C API.
const std::vector<std::string_view> names = {
    "SUApplicationGetActiveModel",
    "SUAttributeDictionaryGetName",
    "SUComponentDefinitionFromEntity",
    "SUComponentDefinitionGetBehavior",
    "SUComponentDefinitionGetEntities",
    "SUComponentDefinitionGetGuid",
    "SUComponentDefinitionGetInstances",
    "SUComponentDefinitionGetName",
    "SUComponentDefinitionGetNumInstances",
    "SUComponentDefinitionGetNumUsedInstances",
    "SUComponentDefinitionGetType",
    "SUComponentDefinitionToEntity",
    "SUComponentInstanceFromDrawingElement",
    "SUComponentInstanceFromEntity",
    "SUComponentInstanceGetDefinition",
    "SUComponentInstanceGetName",
    "SUComponentInstanceGetTransform",
    "SUComponentInstanceToDrawingElement",
    "SUComponentInstanceToEntity",
    "SUDrawingElementFromEntity",
    "SUDrawingElementGetHidden",
    "SUDrawingElementGetLayer",
    "SUDrawingElementGetMaterial",
    "SUDrawingElementToEntity",
    "SUEntitiesGetFaces",
    "SUEntitiesGetGroups",
    "SUEntitiesGetImages",
    "SUEntitiesGetInstances",
    "SUEntitiesGetNumFaces",
    "SUEntitiesGetNumGroups",
    "SUEntitiesGetNumImages",
    "SUEntitiesGetNumInstances",
    "SUEntitiesGetParent",
    "SUEntityGetAttributeDictionaries",
    "SUEntityGetID",
    "SUEntityGetNumAttributeDictionaries",
    "SUEntityGetParentEntities",
    "SUEntityGetPersistentID",
    "SUEntityListBegin",
    "SUEntityListCreate",
    "SUEntityListIteratorCreate",
    "SUEntityListIteratorGetEntity",
    "SUEntityListIteratorIsInRange",
    "SUEntityListIteratorNext",
    "SUEntityListIteratorRelease",
    "SUEntityListRelease",
    "SUFaceFromDrawingElement",
    "SUFaceFromEntity",
    "SUFaceGetBackMaterial",
    "SUFaceGetFrontMaterial",
    "SUFaceToDrawingElement",
    "SUFaceToEntity",
    "SUGetAPIVersion",
    "SUGroupFromDrawingElement",
    "SUGroupFromEntity",
    "SUGroupGetDefinition",
    "SUGroupGetEntities",
    "SUGroupGetName",
    "SUGroupGetTransform",
    "SUGroupToComponentInstance",
    "SUGroupToDrawingElement",
    "SUGroupToEntity",
    "SUImageFromDrawingElement",
    "SUImageFromEntity",
    "SUImageGetDefinition",
    "SUImageGetFileName",
    "SUImageGetImageRep",
    "SUImageGetTransform",
    "SUImageRepCreate",
    "SUImageRepGetPixelDimensions",
    "SUImageRepRelease",
    "SUImageRepSaveToFile",
    "SUImageToDrawingElement",
    "SUImageToEntity",
    "SUInstancePathCreate",
    "SUInstancePathGetFullDepth",
    "SUInstancePathGetInstanceAtDepth",
    "SUInstancePathGetLeaf",
    "SUInstancePathIsEmpty",
    "SUInstancePathRelease",
    "SULayerFolderFromEntity",
    "SULayerFolderGetParentLayerFolder",
    "SULayerFolderGetVisibility",
    "SULayerFolderToEntity",
    "SULayerFromEntity",
    "SULayerGetName",
    "SULayerGetParentLayerFolder",
    "SULayerGetVisibility",
    "SULayerToEntity",
    "SUMaterialFromEntity",
    "SUMaterialGetAOStrength",
    "SUMaterialGetAOTexture",
    "SUMaterialGetColor",
    "SUMaterialGetMetallicFactor",
    "SUMaterialGetMetallicTexture",
    "SUMaterialGetName",
    "SUMaterialGetNormalScale",
    "SUMaterialGetNormalStyle",
    "SUMaterialGetNormalTexture",
    "SUMaterialGetOpacity",
    "SUMaterialGetRoughnessFactor",
    "SUMaterialGetRoughnessTexture",
    "SUMaterialGetTexture",
    "SUMaterialGetType",
    "SUMaterialGetWorkflow",
    "SUMaterialIsAOEnabled",
    "SUMaterialIsMetalnessEnabled",
    "SUMaterialIsNormalEnabled",
    "SUMaterialIsRoughnessEnabled",
    "SUMaterialToEntity",
    "SUMeshHelperCreate",
    "SUMeshHelperGetBackSTQCoords",
    "SUMeshHelperGetFrontSTQCoords",
    "SUMeshHelperGetNormals",
    "SUMeshHelperGetNumTriangles",
    "SUMeshHelperGetNumVertices",
    "SUMeshHelperGetVertexIndices",
    "SUMeshHelperGetVertices",
    "SUMeshHelperRelease",
    "SUModelCreateFromFile",
    "SUModelFromExisting",
    "SUModelGetActiveEntities",
    "SUModelGetActivePath",
    "SUModelGetAllMaterials",
    "SUModelGetComponentDefinitions",
    "SUModelGetEntities",
    "SUModelGetGroupDefinitions",
    "SUModelGetImageDefinitions",
    "SUModelGetInstancePathByPid",
    "SUModelGetMaterials",
    "SUModelGetNumAllMaterials",
    "SUModelGetNumComponentDefinitions",
    "SUModelGetNumGroupDefinitions",
    "SUModelGetNumImageDefinitions",
    "SUModelGetNumMaterials",
    "SUModelGetSelection",
    "SUModelRelease",
    "SUPoint3DTransform",
    "SUSelectionGetEntityList",
    "SUStringCreate",
    "SUStringCreateFromUTF16",
    "SUStringCreateFromUTF8",
    "SUStringGetUTF16",
    "SUStringGetUTF16Length",
    "SUStringGetUTF8",
    "SUStringGetUTF8Length",
    "SUStringRelease",
    "SUTextureGetDimensions",
    "SUTextureGetFileName",
    "SUTextureGetUseAlphaChannel",
    "SUTextureWriteToFile",
    "SUTransformationGetInverse",
    "SUTransformationMultiply",
};

// Guards the shape of the slot table: finding, adding and walking its entries. It is a
// function-local static, so it exists by the first call even if that comes during static
// initialization.
std::mutex& slotLock()
{
    static std::mutex lock;
    return lock;
}

// References to entries are kept for good, for example in the statics of slotOf. A std::map does
// not move its nodes when others are added, so those stay valid as long as no entry is erased. The
// transparent comparison lets a string_view be looked up without building a string.
std::map<std::string, detail::FunctionSlot, std::less<>>& slots()
{
    static std::map<std::string, detail::FunctionSlot, std::less<>> table;
    return table;
}

// The gate for the public functions below: a misspelled name throws instead of quietly arming or
// counting a slot that no call would ever use. A new API function must therefore be added to the
// names above before it can be made to fail or be counted.
detail::FunctionSlot& knownSlot(std::string_view function)
{
    if (std::find(names.begin(), names.end(), function) == names.end())
        throw std::invalid_argument("su: no C API function is named " + std::string(function));
    return detail::functionSlot(function);
}

} // namespace

namespace detail {

// Finds the slot of a name or adds it on first use, so later calls with that name share one slot.
// It does not check the name against the list; knownSlot does that. The reference outlives the
// lock, which covers only the table.
FunctionSlot& functionSlot(std::string_view name)
{
    std::lock_guard lock(slotLock());
    auto it = slots().find(name);
    // The slot is built in place inside the map, since its atomic members cannot be copied. The
    // name is copied into the key, so the caller's text need not outlive the call.
    if (it == slots().end())
        it = slots().try_emplace(std::string(name)).first;
    return it->second;
}

} // namespace detail

void failNext(std::string_view function, SUResult code, int times)
{
    detail::FunctionSlot& slot = knownSlot(function);
    // The code and the count are written before the mode. The release store then publishes them: a
    // thread that reads mode 1 with acquire order also sees both. Storing the mode first could let
    // a call run with the values of an earlier setting.
    slot.code = code;
    slot.remaining = times;
    slot.mode.store(1, std::memory_order_release);
}

void failAlways(std::string_view function, SUResult code)
{
    detail::FunctionSlot& slot = knownSlot(function);
    // Replaces any earlier setting for this function. Mode 2 has no count to go with it, so
    // remaining is left as it was; the code still has to be written before the mode.
    slot.code = code;
    slot.mode.store(2, std::memory_order_release);
}

void clearFailures()
{
    // Held for the whole walk, so that a first call from another thread cannot add an entry
    // meanwhile. Slots not created yet need no clearing, since arming a function creates its slot.
    std::lock_guard lock(slotLock());
    for (auto& [name, slot] : slots()) {
        // Mode 0 is what turns injection off; the old code may stay, as arming a function writes
        // it anew. Call counts are kept, so a test that wants the calls of one stretch has to
        // compare two readings.
        slot.mode = 0;
        slot.remaining = 0;
    }
}

// Reads a running total that nothing here resets, and throws for an unknown name like the
// functions above.
uint64_t callCount(std::string_view function) { return knownSlot(function).calls.load(); }

// The list lives as long as the program and its views point at string literals, so callers may
// keep them.
const std::vector<std::string_view>& functionNames() { return names; }

} // namespace su
