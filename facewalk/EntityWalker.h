#pragma once
// processEntitiesC's walk: the model's materials announced to the maker's scripts, then its
// entities turned into plug-in nodes (one per entities collection with faces, one per image,
// one per merged group or instance), filled with triangles and image quads.
//
// Node names are the persistent ids of the path: the root is "0/", a group or instance found in
// the walk of N is N + its id + "/", an image N + its id. A node reached again with the same
// owner and material is duplicated instead of sent again.
#include "facewalk/PluginLibrary.h"
#include "facewalk/Transforms.h"
#include "platform/sketchup/SUApi.h"

#include <ruby.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace facewalk {

// What one walk reads from the maker's scripts' globals when it starts.
struct EntityWalkState {
    uint64_t facesDone = 0;
    uint64_t faceTotal = 0;
    int32_t lastFacePercent = 0;
    VALUE connectionStatus = Qnil;
    uint64_t modelPointer = 0;
    VALUE newElements = Qnil;
    VALUE addIds = Qnil;
    VALUE mergeIds = Qnil;
    VALUE materialNames = Qnil;
    uint64_t sketchupVersion = 0;
    // Set while the faces of a merged node are added: their transform into the node.
    const SUTransformation* meshTransform = nullptr;
};

// One call of processEntitiesC. Lives on the stack (the Ruby values it holds are found there by
// the collector); its destructor releases the mesh helpers, also when a Ruby call raised.
class EntityWalker {
public:
    EntityWalker(VALUE helperModule, VALUE infoModule, ProgressFunction progressFunction);
    ~EntityWalker();
    EntityWalker(const EntityWalker&) = delete;
    EntityWalker& operator=(const EntityWalker&) = delete;

    // The whole walk. Throws RubyJump when a Ruby call raised, std::runtime_error when the
    // plug-in library can't be bound.
    void run();

private:
    void ResetState();
    void BindPlugin();
    void AddMaterials(SUModelRef model);
    void WalkEntities(SUEntityRef owner, SUEntitiesRef entities, const FloatMatrix& world,
                      const SUTransformation& merge, SUMaterialRef inherited, const std::u16string& name,
                      bool visible, bool addRootFaces, bool add, bool merged);
    void WalkChild(SUEntityRef child, SUEntitiesRef entities, const SUTransformation& transform,
                   const FloatMatrix& world, const SUTransformation& merge, SUMaterialRef material,
                   const std::u16string& name, bool visible, bool add, bool merged);
    void reportFaceProgress(size_t faces);
    void showProgress(int32_t value, const std::u16string& text) const;
    // The node-name map: the node sent for an owner and material, or empty (an entry is made).
    std::u16string& NodeName(int32_t ownerId, int32_t materialId);
    void addNewElement(const std::u16string& name);

    // Faces, materials and images.
    void AddEntitiesFaces(SUEntitiesRef entities, SUMaterialRef material, double su, double sv);
    void AddFace(SUFaceRef face, SUMaterialRef inherited, double su, double sv);
    void AddFaceMesh(const std::u16string& material, SUFaceRef face, bool front, double su, double sv);
    void AddImageNode(SUImageRef image, const FloatMatrix& matrix, const std::u16string& name, bool merged,
                      const SUTransformation& merge);
    void AddImageQuad(SUImageRef image, const SUTransformation& transform);

    VALUE m_helperModule;
    VALUE m_infoModule;
    ProgressFunction m_progress;
    PluginFunctions m_plugin;
    EntityWalkState m_state;
    std::unordered_map<uint64_t, std::u16string> m_nodeNames;
    std::unordered_map<void*, SUMeshHelperRef> m_meshHelpers;
};

// A signed decimal number as UTF-16 text (node names, texture file names).
std::u16string Decimal(int64_t value);
// The text of a SketchUp string.
std::u16string SuStringToWide(SUStringRef string);
// Whether a face, image, group or instance is shown: not hidden, its tag visible and every tag
// folder above the tag visible.
bool Shown(SUDrawingElementRef element);
// Whether every tag folder above a tag or tag folder is visible.
bool FolderChainVisible(SUEntityRef entity);

} // namespace facewalk
