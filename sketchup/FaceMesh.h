#pragma once
// Faces into triangle meshes: one face through SketchUp's mesh helper, and all visible faces of
// one entities collection (a definition's contents or the model's root) into one ms::Mesh.
// Runs on worker threads; the material callback is called on the calling thread.
//
// SDK levels: without the physically based material calls the texture-coordinate scale looks at
// the colour texture only.
#include "platform/sketchup/SUApi.h"
#include "scene/Mesh.h"
#include "sketchup/CurrentModel.h"

#include <functional>
#include <vector>

// The triangulation of one face.
struct TriangulatedFace {
    std::vector<float> positions; // 3 per vertex
    std::vector<float> normals;   // 3 per vertex
    std::vector<float> uv;        // 2 per vertex: (s / q x s-scale, -t / q x t-scale)
    std::vector<int32_t> indices; // 3 per triangle, each helper triangle (i0, i1, i2) as (i0, i2, i1)
};

// Called with the material of each face met (a null handle for none). May be empty; must be safe
// to call from several threads at once.
using MaterialCallback = std::function<void(SUMaterialRef*)>;

// The face's triangles with the front or back side's texture coordinates.
TriangulatedFace TriangulateFace(SUFaceRef face, bool front_side, double s_scale, double t_scale);

// Fills the mesh's points, normals, uv0, counts (3 per triangle) and indices with the face's.
void AppendTriangulatedFace(const TriangulatedFace& face, const ms::MeshPtr& mesh);

// One face as a pooled mesh with the identity placement: the front material and side, else the
// back ones, else no material and the front side; every triangle carries the material's id. The
// callback is called with the material before the geometry is read. Null for a face of fewer
// than 3 vertices.
ms::MeshPtr MakeFaceMesh(SUFaceRef face, const MaterialCallback& callback);

// The visible faces of a collection, in SketchUp's order, appended into one pooled mesh; null for
// a collection without faces, an empty mesh when every face was skipped. With an export scope
// that is selection-only, unselected faces of its root collection are skipped.
ms::MeshPtr MakeEntitiesMesh(SUEntitiesRef entities, const MaterialCallback& callback, SUModelRef model,
                             const ExportScope* scope = nullptr);
