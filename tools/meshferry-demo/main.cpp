// meshferry-demo --port N
// Talks to a running orva-scene-server the way the live sync does: the handshake, a render-state
// query, a sample scene as one fenced update (three meshes with materials under a small hierarchy
// of transforms), then an incremental change (one transform moved, one entity deleted).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/AsyncSceneSender.h"
#include "exchange/HttpClient.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "scene/Transform.h"

namespace {

// `reference` is the path of the mesh that the node shows, or empty for a node that only groups
// others. The rotation is the identity quaternion, and the scale leaves sizes as they are.
ms::TransformPtr makeNode(const std::string& path, mu::float3 position, const std::string& reference,
                          int32_t order)
{
    auto node = ms::makePooled<ms::Transform>();
    node->path = path;
    node->position = position;
    node->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    node->scale = {1.0f, 1.0f, 1.0f};
    node->reference = reference;
    node->order = order;
    return node;
}

// An axis-aligned box of the given size, one material on all faces.
ms::TransformPtr makeBox(const std::string& path, mu::float3 size, int32_t material, int32_t order)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = path;
    mesh->order = order;
    // The bits of i choose the corner: 1 is x, 2 is y, 4 is z, so corner 5 lies at (size.x, 0,
    // size.z). The quads below count on this numbering.
    for (int i = 0; i < 8; ++i)
        mesh->points.push_back({i & 1 ? size.x : 0.0f, i & 2 ? size.y : 0.0f, i & 4 ? size.z : 0.0f});
    // Each quad runs counterclockwise as seen from outside the box, so the normals point outwards.
    // Keep that order when changing a row.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        // Splits the quad along its first diagonal: {0, 2, 3, 1} becomes the triangles 0, 2, 3 and
        // 0, 3, 1.
        for (int v : {q[0], q[1], q[2], q[0], q[2], q[3]})
            mesh->indices.push_back(v);
        // One count and one material id per triangle, so a box has 12 of each to its 36 indices.
        for (int t = 0; t < 2; ++t) {
            mesh->counts.push_back(3);
            mesh->material_ids.push_back(material);
        }
    }
    return mesh;
}

ms::AssetPtr makeMaterial(int32_t id, const std::string& name, float red, float green, float blue)
{
    auto material = ms::makePooled<ms::Material>();
    material->id = id;
    material->name = name;
    for (auto [key, value] : {std::pair{"_Red", red}, std::pair{"_Green", green}, std::pair{"_Blue", blue}}) {
        ms::Variant param;
        param.name = key;
        param.setType2(value);
        material->addParam(std::move(param));
    }
    return material;
}

// Sends what the sender currently holds and blocks until that is done. Success is known only from
// the callback, so a send that never calls it is reported as FAILED.
bool sendAndReport(ms::AsyncSceneSender& sender, const char* what)
{
    bool ok = false;
    // The callback writes to a local variable, so the wait below must come before the return. The
    // next call installs its own callback before it sends.
    sender.on_success = [&] { ok = true; };
    sender.kick();
    sender.wait();
    std::printf("%s: %s (message ids up to %d)\n", what, ok ? "accepted" : "FAILED",
                sender.message_counter - 1);
    // Shows the line at once even when the output goes to a pipe.
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[1]) != "--port") {
        std::fprintf(stderr, "usage: meshferry-demo --port N\n");
        return 2;
    }
    ms::HttpClientSettings settings{"127.0.0.1", uint16_t(std::strtol(argv[2], nullptr, 10)), 1000,
                                    "OrvaConverter for SketchUp"};

    ms::HttpClient client(settings);
    // Must come first: the sender below is given the session id read from the client after this
    // handshake.
    if (!client.probeServer(1000)) {
        std::printf("handshake failed: %s\n", client.getErrorMessage().c_str());
        return 1;
    }
    std::printf("handshake: protocol 126, server session id %d\n", client.server_session_id);
    ms::QueryMessage query;
    query.query_type = ms::QueryRenderState;
    auto state = client.query(query);
    // The test for an empty list also guards the access to text[0] below.
    if (!state || state->text.empty()) {
        std::printf("render state query failed: %s\n", client.getErrorMessage().c_str());
        return 1;
    }
    std::printf("render state: %s\n", state->text[0].c_str());

    ms::AsyncSceneSender sender(-1);
    sender.client_settings = settings;
    sender.client_settings.timeout_ms = 30000;
    sender.server_session_id = client.server_session_id;
    sender.model_identifier = "demo.skp";
    // SketchUp's convention: right-handed, Z up, inches.
    sender.scene_settings.handedness = 3;
    // Inches in one metre.
    sender.scene_settings.scale_factor = 39.3700787f;
    std::printf("client session id %d\n", sender.session_id);

    // Step 1: the whole sample scene as one fenced update.
    sender.materials = {makeMaterial(1, "Brick", 0.7f, 0.2f, 0.1f),
                        makeMaterial(2, "Glass", 0.6f, 0.8f, 0.9f), makeMaterial(3, "Oak", 0.6f, 0.4f, 0.2f)};
    // Parents are expressed by the paths: 102 lies below 101, and 101 and 103 below the root "/0",
    // which has no mesh. The references must match the mesh paths below, and the orders run on
    // from the transforms, 1 to 4, to the meshes, 5 to 7.
    sender.transforms = {makeNode("/0", {0, 0, 0}, "", 1), makeNode("/0/101", {0, 0, 0}, "/[Mesh]11", 2),
                         makeNode("/0/101/102", {120, 0, 0}, "/[Mesh]12", 3),
                         makeNode("/0/103", {0, 200, 0}, "/[Mesh]13", 4)};
    // The third argument is the id of one of the materials above.
    sender.geometries = {makeBox("/[Mesh]11", {100, 100, 100}, 1, 5),
                         makeBox("/[Mesh]12", {40, 40, 160}, 2, 6),
                         makeBox("/[Mesh]13", {200, 60, 10}, 3, 7)};
    std::printf("step 1: sending the sample scene (3 materials, 4 transforms, 3 meshes)\n");
    std::fflush(stdout);
    if (!sendAndReport(sender, "step 1"))
        return 1;

    // Step 2: only what changed: one transform moved, one entity deleted.
    sender.transforms = {makeNode("/0/101/102", {150, 30, 0}, "/[Mesh]12", 3)};
    // Names only the transform; its mesh "/[Mesh]13" is not listed.
    sender.deleted_entities = {ms::Identifier("/0/103", -1)};
    std::printf("step 2: moving /0/101/102 and deleting /0/103\n");
    std::fflush(stdout);
    if (!sendAndReport(sender, "step 2"))
        return 1;
    // The exit code is 0 when both steps were accepted, 1 when the server refused or failed
    // something and 2 for a wrong command line.
    return 0;
}
