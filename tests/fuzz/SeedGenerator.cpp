// Writes the seed corpus of every fuzz target with the project's own writers:
//   fuzz_seeds <corpus folder>
// Each seed goes to <corpus folder>/<target>/seed-<name>; files of other names (reproducers of
// findings) are left alone.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "exchange/HttpClient.h"
#include "exchange/Message.h"
#include "exchange/SceneCacheOutputFile.h"
#include "exchange/SetMessage.h"
#include "export/FolderZip.h"
#include "platform/sketchup/Model.h"
#include "tests/scene/SceneFixtures.h"
#include "tools/orva-scene-server/WireReader.h"

namespace fs = std::filesystem;

namespace {

// Root folder that seed() writes below. main() sets it from the command line before it calls the
// seeders, since seed() takes no root of its own.
fs::path g_root;

// Writes one seed, so seed("png", "3x2", ...) ends up in <root>/png/seed-3x2. An existing seed of
// that name is truncated and rewritten, which lets the generator run again over a filled corpus.
void seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    // Does nothing when the folder exists, so the first seed of a target creates it and later ones
    // reuse it.
    fs::create_directories(g_root / target);
    std::ofstream(g_root / target / ("seed-" + name), std::ios::binary) << bytes;
}

// Serialises anything with a serialize(std::ostream&) member: scenes, single entities and assets,
// and messages all go through here.
template <class T>
std::string written(T& object)
{
    std::ostringstream os;
    object.serialize(os);
    return os.str();
}

// Reads a whole file unchanged; binary mode keeps line ends and zero bytes as they are. A file
// that cannot be opened gives an empty string.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two bytes, low byte first, as the reply targets read their status: 503 is 0x1F7 and becomes F7
// 01. The braces make a string of these two characters; parentheses would mean a count and a fill
// character.
std::string u16(int v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// Frames of a moving mesh and a transform, for the scene-cache files.
ms::ScenePtr frame(int k)
{
    // k moves the transform along x and the first vertex along z; paths, ids, topology and the
    // other three points repeat. A run of frames thus holds both changed and unchanged data.
    auto scene = ms::makePooledScene();
    auto t = ms::makePooled<ms::Transform>();
    t->path = "/root";
    t->id = 1;
    t->position = {float(k), 0, 0};
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = "/root/mesh";
    mesh->id = 2;
    mesh->points.assign({{0, 0, float(k)}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    // Two triangles over four points: the counts add up to the six indices.
    mesh->counts.assign({3, 3});
    mesh->indices.assign({0, 1, 2, 2, 1, 3});
    scene->entities = {t, mesh};
    for (auto& e : scene->entities)
        e->setupDataFlags();
    return scene;
}

void sceneSeeds()
{
    auto full = scene_test::fullScene();
    auto empty = ms::makePooledScene();
    auto small = frame(1);
    // The same three scenes go to all four scene targets, which differ in the stream type and the
    // hash check they use.
    for (const char* target : {"scene_memory_stream", "scene_memory_stream_nohash", "scene_plain_stream",
                               "scene_plain_stream_nohash"}) {
        seed(target, "full", written(*full));
        seed(target, "empty", written(*empty));
        seed(target, "mesh", written(*small));
    }
    // Besides whole scenes, every entity, asset and constraint is written alone and named by its
    // index, for the targets that read a single record.
    for (size_t i = 0; i < full->entities.size(); ++i)
        seed("entity_create", std::to_string(i), written(*full->entities[i]));
    for (size_t i = 0; i < full->assets.size(); ++i)
        seed("asset_create", std::to_string(i), written(*full->assets[i]));
    for (size_t i = 0; i < full->constraints.size(); ++i)
        seed("constraint_create", std::to_string(i), written(*full->constraints[i]));
}

void messageSeeds()
{
    ms::DeleteMessage del;
    del.session_id = 7;
    del.entities = {ms::Identifier{"/a", 1}, ms::Identifier{"/b/c", 2}};
    del.materials = {ms::Identifier{"mat", 3}};
    ms::FenceMessage fence;
    fence.fence_type = ms::FenceBegin;
    fence.client_name = "fuzz client";
    fence.model_identifier = "model";
    fence.fence_flag = true;
    ms::QueryMessage query;
    query.query_type = ms::QueryRenderState;
    ms::ResponseMessage response;
    response.text = {"running", "frame 12"};
    ms::SetMessage set;
    set.scene = frame(2);
    // The order fence, query, delete, set is the route number that the server_body target takes
    // from its first byte. It must stay in step with routes below and with that target's switch.
    const std::string bodies[] = {written(fence), written(query), written(del), written(set)};
    seed("message_delete", "delete", bodies[2]);
    seed("message_fence", "fence", bodies[0]);
    seed("message_query", "query", bodies[1]);
    seed("message_response", "response", written(response));
    seed("message_set", "set", bodies[3]);
    // bodies[3] already holds the bytes of the small scene, so swapping the scene here changes
    // just this second seed.
    seed("message_set", "full", [&] {
        set.scene = scene_test::fullScene();
        return written(set);
    }());

    // Layout of the reply_probe input: status, one length byte, that many header characters, then
    // the body. Here the length 4 covers "4242" and leaves "126" as the body.
    seed("reply_probe", "ok", u16(200) + char(4) + "4242" + "126");
    seed("reply_probe", "stopped", u16(503) + char(2) + "-1" + "");
    seed("reply_query", "ok", u16(200) + written(response));
    seed("reply_query", "stopped", u16(500));

    // Heads end with the blank line and carry no body, since the server_head target cuts its input
    // there. The announced 120 bytes are just a number to parse.
    seed("server_head", "set",
         "POST /set HTTP/1.0\r\nContent-Type: application/octet-stream\r\n"
         "Content-Length: 120\r\n\r\n");
    seed("server_head", "probe", "GET /protocol_version HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    const char* routes[] = {"fence", "query", "delete", "set"};
    // The count form of the string constructor keeps the zero byte of route 0, which would end a C
    // string.
    for (int i = 0; i < 4; ++i)
        seed("server_body", routes[i], std::string(1, char(i)) + bodies[i]);
}

void sceneCacheSeeds()
{
    // The process id keeps generators that run at the same time out of each other's folder.
    const fs::path scratch = fs::temp_directory_path() / ("fuzz_seeds_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // Two encodings with and without stripping give four seeds: plain, plain-strip, zstd and
    // zstd-strip.
    for (int encoding : {0, 1}) {
        for (bool strip : {false, true}) {
            ms::SceneCacheOutputSettings settings;
            settings.cache_settings.encoding = encoding;
            settings.cache_settings.set(ms::SceneCacheSettings::strip_unchanged, strip);
            settings.segments_per_frame = 2;
            const fs::path path = scratch / "seed.sc";
            {
                // The inner block destroys the writer before fileBytes opens the path, so what it
                // writes on destruction is in the seed too.
                ms::SceneCacheOutputFile file(path.string(), settings);
                for (int k = 0; k < 3; ++k)
                    file.write(frame(k), float(k) / 30.0f);
            }
            seed("scene_cache", std::string(encoding ? "zstd" : "plain") + (strip ? "-strip" : ""),
                 fileBytes(path));
        }
    }
    fs::remove_all(scratch);
}

void sketchupSeeds()
{
    const fs::path models = MF_EXAMPLE_MODELS;
    for (const auto& entry : fs::directory_iterator(models)) {
        // The seed is named by the stem, so a model chair.json becomes seed-chair. Subfolders are
        // not searched.
        if (entry.path().extension() == ".json")
            seed("model_file", entry.path().stem().string(), fileBytes(entry.path()));
    }
    const fs::path scratch = fs::temp_directory_path() / ("fuzz_png_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    struct Image {
        const char* name;
        size_t width, height;
    } images[] = {{"1x1", 1, 1}, {"3x2", 3, 2}, {"16x4", 16, 4}};
    for (const Image& image : images) {
        std::vector<uint8_t> rgba(image.width * image.height * 4);
        // The product wraps at 256, so byte 7 is 259 - 256 = 3. As 37 is odd, the 256 bytes of the
        // 16x4 image take every value once.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t(i * 37);
        const fs::path path = scratch / "seed.png";
        su::writePng(path.string(), image.width, image.height, rgba);
        seed("png", image.name, fileBytes(path));
    }
    fs::remove_all(scratch);
}

// Archives of a folder with files, a nested and an empty subfolder, and of an empty folder.
void zipSeeds()
{
    const fs::path scratch = fs::temp_directory_path() / ("fuzz_zip_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, which would otherwise be
    // packed into the archive.
    fs::remove_all(scratch);
    fs::create_directories(scratch / "tree" / "models" / "chairs");
    fs::create_directories(scratch / "tree" / "empty");
    fs::create_directories(scratch / "bare");
    std::ofstream(scratch / "tree" / "groupinfo.json") << "{\r\n}\r\n";
    std::ofstream(scratch / "tree" / "models" / "chairs" / "a.bin", std::ios::binary)
        << std::string(300, 'a');
    for (const char* name : {"tree", "bare"}) {
        // The archive lies beside the folder it is made from, so it cannot pack itself.
        const fs::path archive = scratch / (std::string(name) + ".zip");
        ZipFolder(scratch / name, archive);
        seed("unzip_archive", name, fileBytes(archive));
    }
    fs::remove_all(scratch);
}

} // namespace

// The test port's five commands.
void commandSeeds()
{
    // Name and argument are joined by a colon. The other four commands are bare names, and each
    // serves as its own seed name.
    seed("facewalk_command", "open", "OpenScene:/models/sample.json");
    for (const char* name : {"StartSync", "StopSync", "SyncLight", "SyncScenes"})
        seed("facewalk_command", name, name);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    g_root = argv[1];
    sceneSeeds();
    messageSeeds();
    sceneCacheSeeds();
    sketchupSeeds();
    commandSeeds();
    zipSeeds();
    return 0;
}
