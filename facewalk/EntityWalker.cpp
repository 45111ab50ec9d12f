/*
 * Walks the open SketchUp model from its root and turns what is visible into plug-in nodes. run
 * fills m_state from the Ruby globals, binds the plug-in library, announces the materials and then
 * starts WalkEntities at the root. WalkEntities and WalkChild call each other down through groups
 * and component instances, handing on the accumulated transform, material, node name and flags as
 * arguments. What has to outlast one level, such as progress, names of sent nodes and mesh
 * helpers, is kept in members. A node's name is deleted first, then the node is either duplicated
 * from an earlier one or begun, filled and ended.
 */
#include "facewalk/EntityWalker.h"

#include "facewalk/RubyCalls.h"
#include "platform/os/DebugOutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace facewalk {
namespace {

int32_t idOf(SUEntityRef entity)
{
    // Starts at 0, the number that WalkEntities also uses for the root and for a missing material.
    int32_t id = 0;
    SUEntityGetID(entity, &id);
    return id;
}

int64_t persistentIdOf(SUEntityRef entity)
{
    int64_t id = 0;
    SUEntityGetPersistentID(entity, &id);
    return id;
}

// A created SketchUp string, released at scope end.
struct SuString {
    // Has to start invalid: SUStringCreate refuses to overwrite a valid reference.
    SUStringRef ref = SU_INVALID;
    SuString() { SUStringCreate(&ref); }
    ~SuString() { SUStringRelease(&ref); }
};

// Asks for the count, then fetches that many. Ref appears only in the result and must be given by
// the caller; the other types are deduced. A count that stays 0 gives an empty list without a
// fetch.
template <class Ref, class Count, class Get, class Arg>
std::vector<Ref> listOf(Arg owner, Count count, Get get)
{
    size_t n = 0;
    count(owner, &n);
    std::vector<Ref> items(n, Ref SU_INVALID);
    size_t got = 0;
    if (n > 0)
        get(owner, n, items.data(), &got);
    // Fewer items than counted may arrive; cutting the tail keeps invalid references from the
    // callers.
    items.resize(std::min(n, got));
    return items;
}

// Whether a definition carries a dictionary of the renderer's lights (by name prefix).
bool IsLightDefinition(SUComponentDefinitionRef definition)
{
    SUEntityRef entity = SUComponentDefinitionToEntity(definition);
    auto dictionaries = listOf<SUAttributeDictionaryRef>(entity, SUEntityGetNumAttributeDictionaries,
                                                         SUEntityGetAttributeDictionaries);
    for (SUAttributeDictionaryRef dictionary : dictionaries) {
        SuString name;
        SUAttributeDictionaryGetName(dictionary, &name.ref);
        size_t length = 0;
        if (SUStringGetUTF8Length(name.ref, &length) != SU_ERROR_NONE)
            continue;
        // One more than the length, for the closing NUL that SUStringGetUTF8 writes.
        std::string text(length + 1, '\0');
        SUStringGetUTF8(name.ref, text.size(), text.data(), &length);
        // Just the prefix's own length is compared, so the dictionary's name may go on after it;
        // case counts.
        for (const char* prefix : {"OrvaRenderLight", "Enscape.Light"})
            if (std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0)
                return true;
    }
    return false;
}

// Puts the spaces first: lead "Exporting materials - ", 9 spaces and 5 percent give nine spaces
// and "Exporting materials - 5%". The lead is widened char by char and so must be ASCII.
std::u16string percentText(const char* lead, size_t spaces, int64_t percent)
{
    return std::u16string(spaces, u' ') + std::u16string(lead, lead + std::strlen(lead)) + Decimal(percent) +
           u"%";
}

} // namespace

std::u16string Decimal(int64_t value)
{
    const std::string text = std::to_string(value);
    // Widening char by char is enough, as to_string yields just ASCII digits and a minus sign.
    return std::u16string(text.begin(), text.end());
}

std::u16string SuStringToWide(SUStringRef string)
{
    size_t length = 0;
    SUStringGetUTF16Length(string, &length);
    std::u16string text(length + 1, u'\0');
    SUStringGetUTF16(string, text.size(), text.data(), &length);
    // Cuts at the first NUL, which drops the extra place made for the terminator above.
    return text.substr(0, text.find(u'\0'));
}

bool FolderChainVisible(SUEntityRef entity)
{
    // The search starts at the parent, so the entity's own visibility is not looked at; Shown
    // tests the tag itself before it calls this.
    SULayerFolderRef parent = SU_INVALID;
    if (SULayerFolderRef folder = SULayerFolderFromEntity(entity); SUIsValid(folder))
        SULayerFolderGetParentLayerFolder(folder, &parent);
    else if (SULayerRef layer = SULayerFromEntity(entity); SUIsValid(layer))
        SULayerGetParentLayerFolder(layer, &parent);
    else
        return true;
    for (; SUIsValid(parent);) {
        bool visible = true;
        SULayerFolderGetVisibility(parent, &visible);
        if (!visible)
            return false;
        // A fresh invalid reference for each step: a folder at the top has no parent, next stays
        // invalid and the loop ends.
        SULayerFolderRef next = SU_INVALID;
        SULayerFolderGetParentLayerFolder(parent, &next);
        parent = next;
    }
    return true;
}

bool Shown(SUDrawingElementRef element)
{
    // Both starting values mean "not shown", so an element whose state can't be read is left out.
    bool hidden = true;
    SUDrawingElementGetHidden(element, &hidden);
    SULayerRef layer = SU_INVALID;
    SUDrawingElementGetLayer(element, &layer);
    bool tag_visible = false;
    SULayerGetVisibility(layer, &tag_visible);
    return !hidden && tag_visible && FolderChainVisible(SULayerToEntity(layer));
}

EntityWalker::EntityWalker(VALUE helperModule, VALUE infoModule, ProgressFunction progressFunction)
    : m_helperModule(helperModule), m_infoModule(infoModule), m_progress(progressFunction)
{}

EntityWalker::~EntityWalker()
{
    // The helpers are kept by face for the whole walk, because the same face can be reached on
    // several paths, and the plain references don't release themselves.
    for (auto& [face, helper] : m_meshHelpers)
        SUMeshHelperRelease(&helper);
}

void EntityWalker::ResetState()
{
    // Clears the counters and the version too, so run must set sketchupVersion after this.
    m_state = {};
    m_state.faceTotal = toUint64(global("$orvaConverter_faceNumber"));
    m_state.connectionStatus = global("$orvaConverter_connectionStatus");
    m_state.modelPointer = toUint64(global("$orvaConverter_modelPtr"));
    m_state.newElements = toHash(global("$orvaConverter_newElementsTree"));
    m_state.addIds = toHash(global("$orvaConverter_uniqueAddElementIdMap"));
    m_state.mergeIds = toHash(global("$orvaConverter_mergeNodeInstance"));
    m_state.materialNames = toHash(global("$orvaConverter_material_map"));
    // With nil as the default, an id missing from either hash is not answered with some other
    // default value.
    for (VALUE hash : {m_state.addIds, m_state.mergeIds})
        protect([&] { return rb_hash_set_ifnone(hash, Qnil); });
}

void EntityWalker::BindPlugin()
{
    // The scripts know where the library is; the path arrives as UTF-16 and is handed on as UTF-8.
    const std::u16string path = RubyToWide(call(m_helperModule, "getOrvaPdll"));
    m_plugin = BindPluginLibrary(os::toUtf8(path));
}

void EntityWalker::run()
{
    ResetState();
    BindPlugin();
    const VALUE sketchup = constant("Sketchup");
    const VALUE active = call(sketchup, "active_model");
    // Ruby gives the open document's address as a number. It is wrapped, not loaded, and run does
    // not release it.
    SUModelRef model = SUModelFromExisting(uintptr_t(toUint64(call(active, "skpdoc", Qtrue))));
    m_state.sketchupVersion = toUint64(call(sketchup, "version_number"));
    AddMaterials(model);
    m_plugin.SetGenMatInstances(m_state.modelPointer, true);
    SUEntitiesRef entities = SU_INVALID;
    SUModelGetEntities(model, &entities);
    // The root has no persistent id; the key 0 stands for it in addIds. The flag covers the root's
    // own faces, while its children are looked up by their own ids.
    const bool add_root_faces = hasValue(m_state.addIds, INT2FIX(0));
    // The invalid owner marks the root. With a connection status of exactly false everything is
    // sent; nil does not count as false, and then just the entities listed in addIds, with all
    // below them, are sent along with merged nodes.
    WalkEntities(SUEntityRef SU_INVALID, entities, float_identity, all_zero, SUMaterialRef SU_INVALID, u"",
                 true, add_root_faces, m_state.connectionStatus == Qfalse, false);
}

void EntityWalker::showProgress(int32_t value, const std::u16string& text) const
{
    if (m_progress)
        m_progress(value, 100, text.c_str());
}

void EntityWalker::AddMaterials(SUModelRef model)
{
    auto materials = listOf<SUMaterialRef>(model, SUModelGetNumMaterials, SUModelGetMaterials);
    const size_t n = materials.size();
    size_t previous = 0;
    for (size_t i = 0; i < n; ++i) {
        // With 300 materials, i = 0 to 2 gives 0 and i = 3 gives 1, so progress is shown once per
        // step and not for each material. An empty list never reaches the division.
        const size_t percent = i * 100 / n;
        if (percent != previous) {
            previous = std::min<size_t>(percent, 99);
            // The bar stays at 0 during this phase; just the text moves. The faces drive the bar
            // later.
            showProgress(0, percentText("Exporting materials - ", percent < 10 ? 9 : 7, int64_t(percent)));
        }
        call(m_infoModule, "add_material_to_map_C", INT2NUM(idOf(SUMaterialToEntity(materials[i]))));
    }
}

void EntityWalker::reportFaceProgress(size_t faces)
{
    m_state.facesDone += faces;
    // Faces fill the bar up to 90: 500 of 1000 give 45. A total of 0 gives 0 instead of a division
    // by zero.
    const uint64_t percent = m_state.faceTotal == 0 ? 0 : m_state.facesDone * 90 / m_state.faceTotal;
    if (percent == uint64_t(m_state.lastFacePercent))
        return;
    // More faces can be met than the total says; 1200 of 1000 would be 108 and is held at 90.
    m_state.lastFacePercent = int32_t(std::min<uint64_t>(percent, 90));
    const int32_t shown = m_state.lastFacePercent;
    showProgress(shown, percentText("", shown < 10 ? 43 : 41, shown));
}

std::u16string& EntityWalker::NodeName(int32_t ownerId, int32_t materialId)
{
    // The owner fills the upper half and the material is added below it: owner 5 and material 7
    // give 5 * 4294967296 + 7 = 21474836487. A negative material id lowers the sum, but two
    // different pairs still never share a key.
    const uint64_t key = (uint64_t(int64_t(ownerId)) << 32) + uint64_t(int64_t(materialId));
    // The reference stays good while further names are added, as unordered_map does not move its
    // elements.
    return m_nodeNames[key];
}

void EntityWalker::addNewElement(const std::u16string& name)
{
    // The name is the key and the 0 just a filler, so adding a name twice leaves one entry.
    setValue(m_state.newElements, WideToRubyUtf8String(name), INT2FIX(0));
}

void EntityWalker::WalkEntities(SUEntityRef owner, SUEntitiesRef entities, const FloatMatrix& world,
                                const SUTransformation& mergeIn, SUMaterialRef inherited,
                                const std::u16string& givenName, bool visible, bool addRootFaces, bool add,
                                bool merged)
{
    // 1. Effective material, texture scale, owner.
    SUMaterialRef material = SU_INVALID;
    // The root is no drawing element, so it falls through to the inherited material, as does an
    // owner without a material of its own.
    if (SUDrawingElementRef element = SUDrawingElementFromEntity(owner); SUIsValid(element))
        SUDrawingElementGetMaterial(element, &material);
    if (SUIsInvalid(material))
        material = inherited;
    // Stays 1 without a texture. AddFace uses this scale for faces that inherit the material.
    double su = 1, sv = 1;
    if (SUTextureRef texture = SU_INVALID; SUMaterialGetTexture(material, &texture) == SU_ERROR_NONE) {
        size_t width = 0, height = 0;
        SUTextureGetDimensions(texture, &width, &height, &su, &sv);
    }
    // These two ids find an earlier node. A group inside a component placed twice is met on two
    // paths with one entity id, so the second path can copy the first node.
    const int32_t owner_id = SUIsValid(owner) ? idOf(owner) : 0;
    const int32_t material_id = SUIsValid(material) ? idOf(SUMaterialToEntity(material)) : 0;
    SUTransformation merge = mergeIn;

    // 2. Node name.
    const std::u16string name = SUIsValid(owner) ? givenName : u"0/";

    // 3. The root of a merged node.
    bool ends_node = false;
    // A merge root inside an already merged node opens nothing; its content goes into the outer
    // node, as the plug-in is given one open node at a time.
    if (!merged && hasValue(m_state.mergeIds, INT2FIX(owner_id))) {
        merged = true;
        ends_node = true;
        // The node's matrix carries the world position, so the transform into the node starts anew
        // here and grows in WalkChild.
        merge = identity;
        const FloatMatrix matrix = ToNodeMatrix(world);
        if (visible)
            addNewElement(name);
        std::u16string& existing = NodeName(owner_id, material_id);
        m_plugin.OrvaDeleteNode(m_state.modelPointer, name.c_str());
        if (!existing.empty()) {
            // The copy brings the merged content of everything below, so the children are not
            // walked. Nothing was begun on this path, so returning without OrvaEndNode is right.
            m_plugin.OrvaDuplicateNode(m_state.modelPointer, existing.c_str(), name.c_str(), matrix.data(),
                                       name.c_str());
            return;
        }
        existing = name;
        m_plugin.OrvaBeginNode(m_state.modelPointer, name.c_str(), matrix.data(), name.c_str());
    }

    // 4. Counts.
    size_t faces = 0, images = 0;
    SUEntitiesGetNumFaces(entities, &faces);
    SUEntitiesGetNumImages(entities, &images);

    // 5. Faces.
    if (faces > 0) {
        // Hidden collections count as well, since this runs before visibility is tested.
        reportFaceProgress(faces);
        if (visible && merged) {
            // Points at a local of this call and is cleared right after. A pointer left set would
            // also move the vertices of later nodes that are not merged.
            m_state.meshTransform = &merge;
            AddEntitiesFaces(entities, material, su, sv);
            m_state.meshTransform = nullptr;
        } else if (visible) {
            const FloatMatrix matrix = ToNodeMatrix(world);
            // Listed even when nothing is sent below, so newElements names the unchanged nodes
            // too.
            addNewElement(name);
            if (add || addRootFaces) {
                std::u16string& existing = NodeName(owner_id, material_id);
                m_plugin.OrvaDeleteNode(m_state.modelPointer, name.c_str());
                if (!existing.empty()) {
                    // Unlike a merged node, this one holds just its own faces, so the walk goes on
                    // to the children after the copy.
                    m_plugin.OrvaDuplicateNode(m_state.modelPointer, existing.c_str(), name.c_str(),
                                               matrix.data(), name.c_str());
                } else {
                    existing = name;
                    m_plugin.OrvaBeginNode(m_state.modelPointer, name.c_str(), matrix.data(), name.c_str());
                    AddEntitiesFaces(entities, material, su, sv);
                    // Ended before the children are walked, as they open nodes of their own.
                    m_plugin.OrvaEndNode(m_state.modelPointer);
                }
            }
        }
    }

    // 6. Images, from SketchUp 18 on.
    if (images > 0 && m_state.sketchupVersion > 1799999999) {
        // Places the collection, not the image; AddImageQuad applies the image's own transform.
        const FloatMatrix matrix = ToNodeMatrix(world);
        for (SUImageRef image : listOf<SUImageRef>(entities, SUEntitiesGetNumImages, SUEntitiesGetImages)) {
            if (!visible || !Shown(SUImageToDrawingElement(image)))
                continue;
            const int64_t pid = persistentIdOf(SUImageToEntity(image));
            const std::u16string image_name = name + Decimal(pid);
            if (merged) {
                // The merged node is already open, so the image adds its quad there and gets no
                // entry in newElements.
                AddImageNode(image, matrix, image_name, true, merge);
                continue;
            }
            addNewElement(image_name);
            if (add || hasValue(m_state.addIds, LL2NUM(pid)))
                AddImageNode(image, matrix, image_name, false, merge);
        }
    }

    // 7. Groups.
    for (SUGroupRef group : listOf<SUGroupRef>(entities, SUEntitiesGetNumGroups, SUEntitiesGetGroups)) {
        SUTransformation transform = identity;
        SUGroupGetTransform(group, &transform);
        SUEntitiesRef children = SU_INVALID;
        SUGroupGetEntities(group, &children);
        // A hidden group is still walked, with visible false for all below it, so its faces count
        // towards progress.
        WalkChild(SUGroupToEntity(group), children, transform, world, merge, material, name,
                  visible && Shown(SUGroupToDrawingElement(group)), add, merged);
    }

    // 8. Component instances, but those of the renderer's lights.
    for (SUComponentInstanceRef instance :
         listOf<SUComponentInstanceRef>(entities, SUEntitiesGetNumInstances, SUEntitiesGetInstances)) {
        SUComponentDefinitionRef definition = SU_INVALID;
        SUComponentInstanceGetDefinition(instance, &definition);
        if (IsLightDefinition(definition))
            continue;
        SUTransformation transform = identity;
        SUComponentInstanceGetTransform(instance, &transform);
        SUEntitiesRef children = SU_INVALID;
        // Instances share their definition's entities, so these are walked again for each
        // instance, with another owner and path.
        SUComponentDefinitionGetEntities(definition, &children);
        WalkChild(SUComponentInstanceToEntity(instance), children, transform, world, merge, material, name,
                  visible && Shown(SUComponentInstanceToDrawingElement(instance)), add, merged);
    }

    // 9.
    if (ends_node)
        m_plugin.OrvaEndNode(m_state.modelPointer);
}

void EntityWalker::WalkChild(SUEntityRef child, SUEntitiesRef entities, const SUTransformation& transform,
                             const FloatMatrix& world, const SUTransformation& merge, SUMaterialRef material,
                             const std::u16string& name, bool visible, bool add, bool merged)
{
    const int64_t pid = persistentIdOf(child);
    // Once an id is listed, add stays true for everything below it.
    const bool child_add = add || hasValue(m_state.addIds, LL2NUM(pid));
    // Child 12 of "0/" becomes "0/12/", and its child 57 "0/12/57/". Outside a merged node
    // all_zero is a mere filler that is not read; step 3 puts identity in its place.
    WalkEntities(child, entities, MultiplyTransform(world, transform),
                 merged ? MultiplyTransformD(merge, transform) : all_zero, material,
                 name + Decimal(pid) + u"/", visible, false, child_add, merged);
}

} // namespace facewalk
