#pragma once
// groupinfo.json: which part folders of a package are models, how they are grouped and where each
// model sits. The text is assembled from fixed literals, so its bytes are fixed.
#include <string>
#include <vector>

#include "export/ExportContext.h"
#include "meshutil/VectorTypes.h"
#include "scene/Scene.h"

// One element of the file's models list.
struct ModelEntry {
    std::string id;                            // the part's file name
    std::string title;                         // as the part names it; escaped when written
    std::string parent;                        // group id
    std::string transform;                     // the transform block, or empty for none
    std::vector<std::string> extra_properties; // each written after a ","
};

// The file's text, with line feeds only, from the parts of the table in their order. A part
// lists a model when its scene holds a mesh with points. Groups are "[G]" + file name; a group
// counts its models and its child groups that count any, and a group that holds nothing but one
// model hands the model to its parent group (except "[G]_0", the root part's).
std::string WriteGroupInfo(const ExportContext& context);

// One element of the models list. The title is escaped as a JSON string (", \ and bytes below
// 0x20); every other value is written as it is.
std::string FormatModelEntry(const ModelEntry& model);

// True when an entity of the scene is a mesh with at least one point, or is a transform whose
// reference names such a mesh in the scene.
bool SceneHasMesh(const ms::Scene& scene);

// The rotation written for a pivot transform, before the exchange into the renderer's frame:
// mu::MatrixToQuaternion, or the identity when that result is not finite.
mu::quatf PivotRotation(const mu::float4x4& pivot);
