#pragma once
// Stand-in for the SketchUp C API: handle types, plain records, result codes and the functions
// that our readers call, implemented over the in-memory model of platform/sketchup/Model.h.
//
// Conventions of every function:
// - A handle is a pointer-sized reference; the null handle (ptr == nullptr) means "none". One
//   object always has one handle value, so handles may be compared (SUAreEqual).
// - On any failure nothing is written: outputs keep what the caller put there.
// - A handle of an erased object, of a released model or of the wrong kind gives
//   SU_ERROR_INVALID_INPUT; a null handle gives SU_ERROR_INVALID_INPUT, a null output pointer
//   SU_ERROR_NULL_POINTER_OUTPUT.
// - Conversions (XFromEntity, XToEntity, ...) never fail loudly: the wrong kind gives a null
//   handle. A group is a component instance (SUComponentInstanceFromEntity accepts it).
// - Array getters take the capacity `len` and report in `*count` how many were written.
// - Strings are created by the caller (SUStringCreate), filled by a getter and read with the
//   length-then-copy protocol: ask the length, then copy length + 1 units (the last is the NUL).
// - Tests can make any function fail with a chosen code (su::failNext in Model.h).
//
// SDK levels: MESHFERRY_SDK_LEVEL selects what this header declares (the shared library always
// implements everything). A build variant that calls what its SDK lacks does not compile.
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#define MF_SDK_LEVEL_SU2020 10    // SketchUp 2020 SDK, Ruby 2.5
#define MF_SDK_LEVEL_RUBY25 20    // the other Ruby 2.5 build
#define MF_SDK_LEVEL_SU2021 30    // SketchUp 2021 SDK, Ruby 2.7
#define MF_SDK_LEVEL_SU2024 40    // SketchUp 2024 SDK, Ruby 3.2
#define MF_SDK_LEVEL_REFERENCE 50 // newest SDK, Ruby 3.2

#ifndef MESHFERRY_SDK_LEVEL
#define MESHFERRY_SDK_LEVEL MF_SDK_LEVEL_REFERENCE
#endif

// Active path, active entities, selection and entity lists.
#define SU_HAS_ACTIVE_PATH (MESHFERRY_SDK_LEVEL >= MF_SDK_LEVEL_RUBY25)
// Tag folders (SULayerFolder*, SULayerGetParentLayerFolder).
#define SU_HAS_LAYER_FOLDERS (MESHFERRY_SDK_LEVEL >= MF_SDK_LEVEL_SU2021)
// SUEntitiesGetParent and SUImageGetDefinition.
#define SU_HAS_ENTITIES_PARENT (MESHFERRY_SDK_LEVEL >= MF_SDK_LEVEL_SU2024)
// Physically based material properties.
#define SU_HAS_PBR_MATERIALS (MESHFERRY_SDK_LEVEL >= MF_SDK_LEVEL_REFERENCE)

#ifdef __cplusplus
extern "C" {
#endif

typedef enum SUResult {
    SU_ERROR_NONE = 0,
    SU_ERROR_NULL_POINTER_INPUT = 1,
    SU_ERROR_INVALID_INPUT = 2,
    SU_ERROR_NULL_POINTER_OUTPUT = 3,
    SU_ERROR_INVALID_OUTPUT = 4,
    SU_ERROR_OVERWRITE_VALID = 5,
    SU_ERROR_GENERIC = 6,
    SU_ERROR_SERIALIZATION = 7,
    SU_ERROR_OUT_OF_RANGE = 8,
    SU_ERROR_NO_DATA = 9,
    SU_ERROR_INSUFFICIENT_SIZE = 10,
    SU_ERROR_UNKNOWN_EXCEPTION = 11,
    SU_ERROR_MODEL_INVALID = 12,
    SU_ERROR_MODEL_VERSION = 13,
} SUResult;

#define SU_DEFINE_REF(name)                                                                                  \
    typedef struct name {                                                                                    \
        void* ptr;                                                                                           \
    } name
SU_DEFINE_REF(SUModelRef);
SU_DEFINE_REF(SUEntitiesRef);
SU_DEFINE_REF(SUEntityRef);
SU_DEFINE_REF(SUDrawingElementRef);
SU_DEFINE_REF(SUFaceRef);
SU_DEFINE_REF(SUGroupRef);
SU_DEFINE_REF(SUComponentDefinitionRef);
SU_DEFINE_REF(SUComponentInstanceRef);
SU_DEFINE_REF(SUImageRef);
SU_DEFINE_REF(SUImageRepRef);
SU_DEFINE_REF(SUMaterialRef);
SU_DEFINE_REF(SUTextureRef);
SU_DEFINE_REF(SULayerRef);
SU_DEFINE_REF(SULayerFolderRef);
SU_DEFINE_REF(SUAttributeDictionaryRef);
SU_DEFINE_REF(SUStringRef);
SU_DEFINE_REF(SUMeshHelperRef);
SU_DEFINE_REF(SUInstancePathRef);
SU_DEFINE_REF(SUSelectionRef);
SU_DEFINE_REF(SUEntityListRef);
SU_DEFINE_REF(SUEntityListIteratorRef);
#undef SU_DEFINE_REF

#define SU_INVALID                                                                                           \
    {                                                                                                        \
        0                                                                                                    \
    }
#define SUIsValid(ref) ((ref).ptr != 0)
#define SUIsInvalid(ref) ((ref).ptr == 0)
#define SUSetInvalid(ref) ((ref).ptr = 0)
#define SUAreEqual(a, b) ((a).ptr == (b).ptr)

typedef char16_t unichar;

typedef struct SUPoint3D {
    double x, y, z;
} SUPoint3D;
typedef struct SUVector3D {
    double x, y, z;
} SUVector3D;
// Column-major 4x4 matrix: values[12..14] hold the translation, values[15] the homogeneous scale.
// Seen as four rows of four, a point is a row vector mapped as p x M.
typedef struct SUTransformation {
    double values[16];
} SUTransformation;
typedef struct SUColor {
    uint8_t red, green, blue, alpha;
} SUColor;
// The collection's owner: exactly one of the two is set (the root has the model).
typedef struct SUEntitiesParent {
    SUModelRef model;
    SUComponentDefinitionRef definition;
} SUEntitiesParent;

typedef enum SUComponentType {
    SUComponentType_Normal = 0,
    SUComponentType_Group = 1,
    SUComponentType_Image = 2,
} SUComponentType;

typedef struct SUComponentBehavior {
    bool component_always_faces_camera;
    bool component_shadows_face_sun;
} SUComponentBehavior;

typedef enum SUMaterialType {
    SUMaterialType_Colored = 0,
    SUMaterialType_Textured = 1,
    SUMaterialType_ColorizedTexture = 2,
} SUMaterialType;

typedef enum SUMaterialWorkflow {
    SUMaterialWorkflow_Classic = 0,
    SUMaterialWorkflow_PBRMetallicRoughness = 1,
} SUMaterialWorkflow;

typedef enum SUMaterialNormalMapStyle {
    SUMaterialNormalMapStyle_OpenGL = 0,
    SUMaterialNormalMapStyle_DirectX = 1,
} SUMaterialNormalMapStyle;

// ---- Application and API version
// The version of this API (settable by tests through su::setApiVersion; default 12.0).
SUResult SUGetAPIVersion(size_t* major, size_t* minor);
// The model shown in the application; SU_ERROR_NO_DATA when none is active.
SUResult SUApplicationGetActiveModel(SUModelRef* model);

// ---- Model
// The model whose address `data` is (the value of the Ruby model's skpdoc(true)); a null handle
// when `data` names no live model.
SUModelRef SUModelFromExisting(uintptr_t data);
// Reads a model file; SU_ERROR_SERIALIZATION when it cannot be read. The caller releases it.
SUResult SUModelCreateFromFile(SUModelRef* model, const char* file_path);
// Releases a model and every object in it; `*model` becomes null.
SUResult SUModelRelease(SUModelRef* model);
SUResult SUModelGetEntities(SUModelRef model, SUEntitiesRef* entities);
SUResult SUModelGetNumMaterials(SUModelRef model, size_t* count);
SUResult SUModelGetMaterials(SUModelRef model, size_t len, SUMaterialRef materials[], size_t* count);
// All materials including those the model keeps for itself (image materials), listed last.
SUResult SUModelGetNumAllMaterials(SUModelRef model, size_t* count);
SUResult SUModelGetAllMaterials(SUModelRef model, size_t len, SUMaterialRef materials[], size_t* count);
SUResult SUModelGetNumComponentDefinitions(SUModelRef model, size_t* count);
SUResult SUModelGetComponentDefinitions(SUModelRef model, size_t len, SUComponentDefinitionRef definitions[],
                                        size_t* count);
SUResult SUModelGetNumGroupDefinitions(SUModelRef model, size_t* count);
SUResult SUModelGetGroupDefinitions(SUModelRef model, size_t len, SUComponentDefinitionRef definitions[],
                                    size_t* count);
SUResult SUModelGetNumImageDefinitions(SUModelRef model, size_t* count);
SUResult SUModelGetImageDefinitions(SUModelRef model, size_t len, SUComponentDefinitionRef definitions[],
                                    size_t* count);
// Fills the created `instance_path` from a text of persistent ids joined by "." (outermost first;
// the last may name a non-instance leaf). An empty text gives SU_ERROR_NO_DATA, an id that is not
// found or a chain that does not nest gives SU_ERROR_INVALID_INPUT.
SUResult SUModelGetInstancePathByPid(SUModelRef model, SUStringRef pid_path,
                                     SUInstancePathRef* instance_path);
#if SU_HAS_ACTIVE_PATH
// The entities of the innermost open editing context, else the model's root entities.
SUResult SUModelGetActiveEntities(SUModelRef model, SUEntitiesRef* entities);
// A new instance path of the open editing contexts (the caller releases it); SU_ERROR_NO_DATA
// when no context is open.
SUResult SUModelGetActivePath(SUModelRef model, SUInstancePathRef* instance_path);
SUResult SUModelGetSelection(SUModelRef model, SUSelectionRef* selection);
// Fills a created entity list with the selected entities, in selection order.
SUResult SUSelectionGetEntityList(SUSelectionRef selection, SUEntityListRef* list);

// ---- Entity lists
SUResult SUEntityListCreate(SUEntityListRef* list);
SUResult SUEntityListRelease(SUEntityListRef* list);
// Points a created iterator at the first entry.
SUResult SUEntityListBegin(SUEntityListRef list, SUEntityListIteratorRef* iterator);
SUResult SUEntityListIteratorCreate(SUEntityListIteratorRef* iterator);
SUResult SUEntityListIteratorRelease(SUEntityListIteratorRef* iterator);
// SU_ERROR_OUT_OF_RANGE past the end.
SUResult SUEntityListIteratorGetEntity(SUEntityListIteratorRef iterator, SUEntityRef* entity);
SUResult SUEntityListIteratorNext(SUEntityListIteratorRef iterator);
SUResult SUEntityListIteratorIsInRange(SUEntityListIteratorRef iterator, bool* in_range);
#endif

// ---- Entities collections
SUResult SUEntitiesGetNumFaces(SUEntitiesRef entities, size_t* count);
SUResult SUEntitiesGetFaces(SUEntitiesRef entities, size_t len, SUFaceRef faces[], size_t* count);
SUResult SUEntitiesGetNumGroups(SUEntitiesRef entities, size_t* count);
SUResult SUEntitiesGetGroups(SUEntitiesRef entities, size_t len, SUGroupRef groups[], size_t* count);
// Component instances only (no groups, no images).
SUResult SUEntitiesGetNumInstances(SUEntitiesRef entities, size_t* count);
SUResult SUEntitiesGetInstances(SUEntitiesRef entities, size_t len, SUComponentInstanceRef instances[],
                                size_t* count);
SUResult SUEntitiesGetNumImages(SUEntitiesRef entities, size_t* count);
SUResult SUEntitiesGetImages(SUEntitiesRef entities, size_t len, SUImageRef images[], size_t* count);
#if SU_HAS_ENTITIES_PARENT
SUResult SUEntitiesGetParent(SUEntitiesRef entities, SUEntitiesParent* parent);
#endif

// ---- Entity
SUResult SUEntityGetID(SUEntityRef entity, int32_t* entity_id);
SUResult SUEntityGetPersistentID(SUEntityRef entity, int64_t* persistent_id);
// The collection that holds the entity; SU_ERROR_NO_DATA for entities outside collections
// (definitions, materials, tags, dictionaries).
SUResult SUEntityGetParentEntities(SUEntityRef entity, SUEntitiesRef* entities);
SUResult SUEntityGetNumAttributeDictionaries(SUEntityRef entity, size_t* count);
SUResult SUEntityGetAttributeDictionaries(SUEntityRef entity, size_t len,
                                          SUAttributeDictionaryRef dictionaries[], size_t* count);
SUResult SUAttributeDictionaryGetName(SUAttributeDictionaryRef dictionary, SUStringRef* name);

// ---- Drawing element (faces, edges, groups, component instances, images)
SUDrawingElementRef SUDrawingElementFromEntity(SUEntityRef entity);
SUEntityRef SUDrawingElementToEntity(SUDrawingElementRef element);
SUResult SUDrawingElementGetHidden(SUDrawingElementRef element, bool* hidden);
// Untagged elements give the tag "Layer0".
SUResult SUDrawingElementGetLayer(SUDrawingElementRef element, SULayerRef* layer);
// SU_ERROR_NO_DATA when the element has no material.
SUResult SUDrawingElementGetMaterial(SUDrawingElementRef element, SUMaterialRef* material);

// ---- Face
SUFaceRef SUFaceFromEntity(SUEntityRef entity);
SUEntityRef SUFaceToEntity(SUFaceRef face);
SUFaceRef SUFaceFromDrawingElement(SUDrawingElementRef element);
SUDrawingElementRef SUFaceToDrawingElement(SUFaceRef face);
// SU_ERROR_NO_DATA when that side has no material.
SUResult SUFaceGetFrontMaterial(SUFaceRef face, SUMaterialRef* material);
SUResult SUFaceGetBackMaterial(SUFaceRef face, SUMaterialRef* material);

// ---- Mesh helper: the triangulation of one face
// Triangles wind counter-clockwise seen from the front; every vertex carries the face normal.
SUResult SUMeshHelperCreate(SUMeshHelperRef* mesh_ref, SUFaceRef face);
SUResult SUMeshHelperRelease(SUMeshHelperRef* mesh_ref);
SUResult SUMeshHelperGetNumVertices(SUMeshHelperRef mesh_ref, size_t* count);
SUResult SUMeshHelperGetNumTriangles(SUMeshHelperRef mesh_ref, size_t* count);
// Three indices per triangle.
SUResult SUMeshHelperGetVertexIndices(SUMeshHelperRef mesh_ref, size_t len, size_t indices[], size_t* count);
SUResult SUMeshHelperGetVertices(SUMeshHelperRef mesh_ref, size_t len, SUPoint3D vertices[], size_t* count);
SUResult SUMeshHelperGetNormals(SUMeshHelperRef mesh_ref, size_t len, SUVector3D normals[], size_t* count);
// Texture coordinates (s, t, q) of the side: in inches without a colour texture on that side,
// else in units of the texture's size; explicit coordinates of the face are given as they are.
SUResult SUMeshHelperGetFrontSTQCoords(SUMeshHelperRef mesh_ref, size_t len, SUPoint3D stq[], size_t* count);
SUResult SUMeshHelperGetBackSTQCoords(SUMeshHelperRef mesh_ref, size_t len, SUPoint3D stq[], size_t* count);

// ---- Group
SUGroupRef SUGroupFromEntity(SUEntityRef entity);
SUEntityRef SUGroupToEntity(SUGroupRef group);
SUGroupRef SUGroupFromDrawingElement(SUDrawingElementRef element);
SUDrawingElementRef SUGroupToDrawingElement(SUGroupRef group);
SUComponentInstanceRef SUGroupToComponentInstance(SUGroupRef group);
SUResult SUGroupGetDefinition(SUGroupRef group, SUComponentDefinitionRef* definition);
SUResult SUGroupGetEntities(SUGroupRef group, SUEntitiesRef* entities);
SUResult SUGroupGetName(SUGroupRef group, SUStringRef* name);
SUResult SUGroupGetTransform(SUGroupRef group, SUTransformation* transform);

// ---- Component instance (groups included)
SUComponentInstanceRef SUComponentInstanceFromEntity(SUEntityRef entity);
SUEntityRef SUComponentInstanceToEntity(SUComponentInstanceRef instance);
SUComponentInstanceRef SUComponentInstanceFromDrawingElement(SUDrawingElementRef element);
SUDrawingElementRef SUComponentInstanceToDrawingElement(SUComponentInstanceRef instance);
SUResult SUComponentInstanceGetDefinition(SUComponentInstanceRef instance,
                                          SUComponentDefinitionRef* definition);
SUResult SUComponentInstanceGetName(SUComponentInstanceRef instance, SUStringRef* name);
SUResult SUComponentInstanceGetTransform(SUComponentInstanceRef instance, SUTransformation* transform);

// ---- Component definition (components, groups and images)
SUComponentDefinitionRef SUComponentDefinitionFromEntity(SUEntityRef entity);
SUEntityRef SUComponentDefinitionToEntity(SUComponentDefinitionRef definition);
SUResult SUComponentDefinitionGetName(SUComponentDefinitionRef definition, SUStringRef* name);
// Changes whenever the definition's own contents change.
SUResult SUComponentDefinitionGetGuid(SUComponentDefinitionRef definition, SUStringRef* guid);
SUResult SUComponentDefinitionGetType(SUComponentDefinitionRef definition, SUComponentType* type);
SUResult SUComponentDefinitionGetBehavior(SUComponentDefinitionRef definition, SUComponentBehavior* behavior);
SUResult SUComponentDefinitionGetEntities(SUComponentDefinitionRef definition, SUEntitiesRef* entities);
// Instance objects of the definition (groups and images included for their definitions).
SUResult SUComponentDefinitionGetNumInstances(SUComponentDefinitionRef definition, size_t* count);
SUResult SUComponentDefinitionGetInstances(SUComponentDefinitionRef definition, size_t len,
                                           SUComponentInstanceRef instances[], size_t* count);
// Occurrences of the definition in the model through all nesting.
SUResult SUComponentDefinitionGetNumUsedInstances(SUComponentDefinitionRef definition, size_t* count);

// ---- Image
SUImageRef SUImageFromEntity(SUEntityRef entity);
SUEntityRef SUImageToEntity(SUImageRef image);
SUImageRef SUImageFromDrawingElement(SUDrawingElementRef element);
SUDrawingElementRef SUImageToDrawingElement(SUImageRef image);
// The file the image was made from, as the host keeps it (may be a full path with "\").
SUResult SUImageGetFileName(SUImageRef image, SUStringRef* file_name);
// Maps pixel coordinates (x to the pixel width, y to the pixel height) into the model.
SUResult SUImageGetTransform(SUImageRef image, SUTransformation* transform);
// Copies the pixels into a created image rep; SU_ERROR_NO_DATA when the image has none.
SUResult SUImageGetImageRep(SUImageRef image, SUImageRepRef image_rep);
#if SU_HAS_ENTITIES_PARENT
SUResult SUImageGetDefinition(SUImageRef image, SUComponentDefinitionRef* definition);
#endif

// ---- Image rep: pixels owned by the caller
SUResult SUImageRepCreate(SUImageRepRef* image_rep);
SUResult SUImageRepRelease(SUImageRepRef* image_rep);
SUResult SUImageRepGetPixelDimensions(SUImageRepRef image_rep, size_t* width, size_t* height);
// Writes the pixels as a PNG file; SU_ERROR_NO_DATA for an empty rep, SU_ERROR_SERIALIZATION
// when the file cannot be written.
SUResult SUImageRepSaveToFile(SUImageRepRef image_rep, const char* file_path);

// ---- Material
SUMaterialRef SUMaterialFromEntity(SUEntityRef entity);
SUEntityRef SUMaterialToEntity(SUMaterialRef material);
SUResult SUMaterialGetName(SUMaterialRef material, SUStringRef* name);
SUResult SUMaterialGetColor(SUMaterialRef material, SUColor* color);
SUResult SUMaterialGetOpacity(SUMaterialRef material, double* alpha);
SUResult SUMaterialGetType(SUMaterialRef material, SUMaterialType* type);
// SU_ERROR_NO_DATA without a colour texture.
SUResult SUMaterialGetTexture(SUMaterialRef material, SUTextureRef* texture);
#if SU_HAS_PBR_MATERIALS
SUResult SUMaterialGetWorkflow(SUMaterialRef material, SUMaterialWorkflow* workflow);
SUResult SUMaterialIsMetalnessEnabled(SUMaterialRef material, bool* enabled);
SUResult SUMaterialGetMetallicTexture(SUMaterialRef material, SUTextureRef* texture);
SUResult SUMaterialGetMetallicFactor(SUMaterialRef material, double* factor);
SUResult SUMaterialIsRoughnessEnabled(SUMaterialRef material, bool* enabled);
SUResult SUMaterialGetRoughnessTexture(SUMaterialRef material, SUTextureRef* texture);
SUResult SUMaterialGetRoughnessFactor(SUMaterialRef material, double* factor);
SUResult SUMaterialIsNormalEnabled(SUMaterialRef material, bool* enabled);
SUResult SUMaterialGetNormalTexture(SUMaterialRef material, SUTextureRef* texture);
SUResult SUMaterialGetNormalScale(SUMaterialRef material, double* scale);
SUResult SUMaterialGetNormalStyle(SUMaterialRef material, SUMaterialNormalMapStyle* style);
SUResult SUMaterialIsAOEnabled(SUMaterialRef material, bool* enabled);
SUResult SUMaterialGetAOTexture(SUMaterialRef material, SUTextureRef* texture);
SUResult SUMaterialGetAOStrength(SUMaterialRef material, double* strength);
#endif

// ---- Texture
// Pixel size, and s and t scales as 1 / size in inches.
SUResult SUTextureGetDimensions(SUTextureRef texture, size_t* width, size_t* height, double* s_scale,
                                double* t_scale);
SUResult SUTextureGetFileName(SUTextureRef texture, SUStringRef* file_name);
SUResult SUTextureGetUseAlphaChannel(SUTextureRef texture, bool* alpha_channel_used);
// Writes the texture image: a copy of its source file when it has one, else its pixels as PNG.
SUResult SUTextureWriteToFile(SUTextureRef texture, const char* file_path);

// ---- Tags and tag folders
SULayerRef SULayerFromEntity(SUEntityRef entity);
SUEntityRef SULayerToEntity(SULayerRef layer);
SUResult SULayerGetName(SULayerRef layer, SUStringRef* name);
SUResult SULayerGetVisibility(SULayerRef layer, bool* visible);
#if SU_HAS_LAYER_FOLDERS
// SU_ERROR_NO_DATA when the tag lies in no folder.
SUResult SULayerGetParentLayerFolder(SULayerRef layer, SULayerFolderRef* layer_folder);
SULayerFolderRef SULayerFolderFromEntity(SUEntityRef entity);
SUEntityRef SULayerFolderToEntity(SULayerFolderRef layer_folder);
SUResult SULayerFolderGetVisibility(SULayerFolderRef layer_folder, bool* visible);
// SU_ERROR_NO_DATA for a top-level folder.
SUResult SULayerFolderGetParentLayerFolder(SULayerFolderRef layer_folder, SULayerFolderRef* parent);
#endif

// ---- Instance paths: instances outermost first, optionally ending in a non-instance leaf
SUResult SUInstancePathCreate(SUInstancePathRef* instance_path);
SUResult SUInstancePathRelease(SUInstancePathRef* instance_path);
SUResult SUInstancePathIsEmpty(SUInstancePathRef instance_path, bool* is_empty);
// Number of elements, the leaf included.
SUResult SUInstancePathGetFullDepth(SUInstancePathRef instance_path, size_t* depth);
// SU_ERROR_OUT_OF_RANGE beyond the depth, SU_ERROR_NO_DATA when that element is no instance.
SUResult SUInstancePathGetInstanceAtDepth(SUInstancePathRef instance_path, size_t depth,
                                          SUComponentInstanceRef* instance);
// The last element; SU_ERROR_NO_DATA for an empty path.
SUResult SUInstancePathGetLeaf(SUInstancePathRef instance_path, SUEntityRef* entity);

// ---- Strings
SUResult SUStringCreate(SUStringRef* out_string_ref);
SUResult SUStringCreateFromUTF8(SUStringRef* out_string_ref, const char* char_array);
SUResult SUStringCreateFromUTF16(SUStringRef* out_string_ref, const unichar* char_array);
SUResult SUStringRelease(SUStringRef* string_ref);
// Lengths in code units, without the terminating NUL.
SUResult SUStringGetUTF8Length(SUStringRef string_ref, size_t* out_length);
SUResult SUStringGetUTF16Length(SUStringRef string_ref, size_t* out_length);
// Copies at most char_array_length - 1 units and a NUL; *out_length gets the units copied.
SUResult SUStringGetUTF8(SUStringRef string_ref, size_t char_array_length, char out_char_array[],
                         size_t* out_length);
SUResult SUStringGetUTF16(SUStringRef string_ref, size_t char_array_length, unichar out_char_array[],
                          size_t* out_length);

// ---- Geometry
// Applies `transform` to `point` in place (with the homogeneous division).
SUResult SUPoint3DTransform(const SUTransformation* transform, SUPoint3D* point);
// The transformation that applies t2 first and then t1.
SUResult SUTransformationMultiply(const SUTransformation* t1, const SUTransformation* t2,
                                  SUTransformation* out_transform);
// SU_ERROR_OUT_OF_RANGE for a singular transformation.
SUResult SUTransformationGetInverse(const SUTransformation* transform, SUTransformation* inverse);

#ifdef __cplusplus
}
#endif
