// The stand-in's export sessions: what each session was given, the record of every call and the
// raw package that OrvaSaveRawToVxa writes.
#include "platform/orva/OrvaPlugin.h"
#include "platform/orva/OrvaPluginCalls.h"

#include "platform/os/DebugOutput.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// writeEntries copies the vectors' memory straight into the package without swapping bytes, so the
// file's byte order is that of the processor.
static_assert(std::endian::native == std::endian::little, "triangles.bin holds the floats as they are");

using Matrix = std::array<float, 16>;

// `kind` tells which one of text, integer and value counts; the others keep their defaults. The
// setters fill this aggregate by position, so the order of the members matters to them.
struct Property {
    enum Kind { Text, Integer, Float } kind = Text;
    std::u16string name;
    std::u16string text;
    int32_t integer = 0;
    float value = 0;
};

struct Material {
    std::u16string id;
    int32_t template_number = 0;
    std::vector<Property> properties;
};

// The arrays are filled to full length even when the caller passed null: 9, 9 and 6 floats per
// triangle.
struct Batch {
    std::u16string material;
    uint32_t triangles = 0;
    int32_t mode = 0;
    std::vector<float> positions, normals, uvs;
};

// triangle_hint is the count announced when the node was opened. It is written out as given and
// never compared with the batches.
struct Node {
    std::u16string name;
    Matrix matrix{};
    uint32_t triangle_hint = 0;
    std::u16string duplicate_of; // empty for a node with triangles of its own
    std::vector<Batch> batches;
};

struct Session {
    uint64_t number = 0;
    int32_t material_version = 0;
    std::vector<Material> materials;
    std::vector<Node> nodes;
    bool node_open = false;

    // The pointer leads into the vector, so it holds only until the next material is added. The
    // search is linear, and OrvaAddMaterial keeps ids unique.
    Material* findMaterial(std::u16string_view id)
    {
        auto it =
            std::find_if(materials.begin(), materials.end(), [&](const Material& m) { return m.id == id; });
        return it == materials.end() ? nullptr : &*it;
    }
};

// The mutex guards all the fields here and, through recordCall, changes to the sessions' contents.
// The map owns each session under its own address as key, so a handle is looked up and never
// dereferenced unchecked.
struct State {
    std::mutex mutex;
    std::unordered_map<void*, std::unique_ptr<Session>> sessions;
    uint64_t next_number = 1;
    std::vector<orva::plugin::Call> calls;
    bool fail_create = false;
    bool fail_saves = false;
    int saves_running = 0;
    int max_saves = 0;
};

// Never destroyed: sessions may still be called while the process exits.
State& state()
{
    static State* s = new State();
    return *s;
}

std::u16string text(const char16_t* t) { return t != nullptr ? std::u16string(t) : std::u16string(); }

// A null matrix gives sixteen zeros, not the identity.
Matrix matrixOf(const float* m)
{
    Matrix result{};
    if (m != nullptr)
        std::copy(m, m + 16, result.begin());
    return result;
}

// A null array becomes `count` zeros, so the batch keeps the length that its triangle count
// implies and later offsets in triangles.bin stay regular.
std::vector<float> floats(const float* values, size_t count)
{
    return values != nullptr ? std::vector<float>(values, values + count) : std::vector<float>(count, 0.0f);
}

// Records one call and hands the session it names (null for none) to `apply`, all under the lock.
template <class Apply>
void recordCall(void* handle, orva::plugin::Call call, Apply&& apply)
{
    // `apply` runs with the mutex held, and std::mutex is not recursive: it must not call
    // recordCall or any function that takes the lock itself.
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.sessions.find(handle);
    Session* session = it == s.sessions.end() ? nullptr : it->second.get();
    call.session = session != nullptr ? session->number : 0;
    if (session != nullptr)
        apply(*session);
    s.calls.push_back(std::move(call));
}

// A name already present is overwritten where it stands, kind included, so a property set first as
// text and then as integer stays one entry in its old position. An unknown material id changes
// nothing.
void setProperty(Session& session, const std::u16string& material, Property property)
{
    if (Material* m = session.findMaterial(material)) {
        auto it = std::find_if(m->properties.begin(), m->properties.end(),
                               [&](const Property& p) { return p.name == property.name; });
        if (it != m->properties.end())
            *it = std::move(property);
        else
            m->properties.push_back(std::move(property));
    }
}

// --- the raw package ---

void appendJson(std::string& out, std::u16string_view value)
{
    out += '"';
    // Escaping works on the UTF-8 bytes. The cast to uint8_t below matters where char is signed:
    // the bytes of "é", C3 A9, would be negative and pass for control characters.
    for (char c : os::toUtf8(value)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendJson(std::string& out, float value)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char digits[32];
    // Without a precision, to_chars gives the shortest digits that read back as the same float,
    // whatever the locale: 0.1f is written as 0.1.
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// The constraint keeps texts away from this overload. A std::u16string would match an open
// template exactly, ahead of the conversion to u16string_view that the text overload needs.
template <class Integer>
requires std::is_integral_v<Integer>
void appendJson(std::string& out, Integer value) { out += std::to_string(value); }

// These must be declared before member(). Its unqualified call finds later overloads only through
// the namespaces of the argument, and Matrix is a std::array, which leads to std alone.
void appendJson(std::string& out, const Matrix& m);
void appendJson(std::string& out, const Property& p);
void appendJson(std::string& out, const Material& m);
template <class T>
void appendJson(std::string& out, const std::vector<T>& values);

// Appends `"key": value` to the object being written; the first member opens it.
template <class T>
void member(std::string& out, const char* key, const T& value, bool first = false)
{
    // With `first` the output is {"name": and without it , "name": so the caller has to write the
    // closing brace after the last member.
    out += first ? "{\"" : ", \"";
    out += key;
    out += "\": ";
    appendJson(out, value);
}

void appendJson(std::string& out, const Matrix& m)
{
    appendJson(out, std::vector<float>(m.begin(), m.end()));
}

void appendJson(std::string& out, const Property& p)
{
    member(out, "name", p.name, true);
    if (p.kind == Property::Text)
        member(out, "text", p.text);
    else if (p.kind == Property::Integer)
        member(out, "int", p.integer);
    else
        member(out, "float", p.value);
    out += '}';
}

void appendJson(std::string& out, const Material& m)
{
    member(out, "id", m.id, true);
    member(out, "type", m.template_number);
    member(out, "properties", m.properties);
    out += '}';
}

template <class T>
void appendJson(std::string& out, const std::vector<T>& values)
{
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendJson(out, values[i]);
    }
    out += ']';
}

// One triangle takes 9 + 9 + 6 = 24 floats, or 96 bytes. Both the offsets in scene.json and the
// size of triangles.bin rest on this sum.
size_t batchBytes(const Batch& b)
{
    return (b.positions.size() + b.normals.size() + b.uvs.size()) * sizeof(float);
}

std::string sceneJson(const Session& session)
{
    std::string out = "{\"format\": \"orva-raw-package\", \"version\": 1, \"materialVersion\": ";
    appendJson(out, session.material_version);
    out += ",\n\"materials\": [";
    for (size_t i = 0; i < session.materials.size(); ++i) {
        out += i != 0 ? ",\n " : "\n ";
        appendJson(out, session.materials[i]);
    }
    out += "\n],\n\"nodes\": [";
    size_t offset = 0; // of the next batch in triangles.bin
    for (size_t i = 0; i < session.nodes.size(); ++i) {
        const Node& n = session.nodes[i];
        out += i != 0 ? ",\n " : "\n ";
        member(out, "name", n.name, true);
        member(out, "matrix", n.matrix);
        // A duplicate owns no batches, so skipping the rest leaves `offset` right for the nodes
        // after it.
        if (!n.duplicate_of.empty()) {
            member(out, "duplicateOf", n.duplicate_of);
            out += '}';
            continue;
        }
        member(out, "triangleHint", n.triangle_hint);
        out += ", \"batches\": [";
        for (size_t k = 0; k < n.batches.size(); ++k) {
            const Batch& b = n.batches[k];
            out += k != 0 ? ", " : "";
            member(out, "material", b.material, true);
            member(out, "mode", b.mode);
            member(out, "triangles", b.triangles);
            member(out, "offset", offset);
            out += '}';
            // Batches of 2, 1 and 5 triangles get the offsets 0, 192 and 288. The count runs on
            // across nodes and is not reset for each.
            offset += batchBytes(b);
        }
        out += "]}";
    }
    out += "\n]}\n";
    return out;
}

bool writeBytes(zipFile zip, const void* bytes, size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        // zipWriteInFileInZip takes an unsigned length, so large data goes in pieces of at most 1
        // GiB; 2.5 GiB takes three writes.
        const unsigned chunk = unsigned(std::min<size_t>(size, size_t(1) << 30));
        if (zipWriteInFileInZip(zip, at, chunk) != ZIP_OK)
            return false;
        at += chunk;
        size -= chunk;
    }
    return true;
}

// Opens a stored (uncompressed) entry dated 1980-01-01.
bool openEntry(zipFile zip, const char* name, size_t size)
{
    zip_fileinfo info{};
    // Months count from zero, so the 0 left by the initializer is already January; the day and
    // year have to be set.
    info.tmz_date.tm_mday = 1;
    info.tmz_date.tm_year = 1980;
    // The choice of zip64 fields is made before any data is written, which is why callers work out
    // the entry's size first. Method 0 stores the bytes uncompressed.
    return zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                 size >= 0xFFFFFFFFu ? 1 : 0) == ZIP_OK;
}

bool writeEntries(zipFile zip, const Session& session)
{
    const std::string json = sceneJson(session);
    if (!openEntry(zip, "scene.json", json.size()))
        return false;
    bool ok = writeBytes(zip, json.data(), json.size());
    // The entry is closed even after a failed write, hence the test of `ok` in second place.
    if (zipCloseFileInZip(zip) != ZIP_OK || !ok)
        return false;

    size_t size = 0;
    for (const Node& n : session.nodes)
        for (const Batch& b : n.batches)
            size += batchBytes(b);
    if (!openEntry(zip, "triangles.bin", size))
        return false;
    // This walk must visit nodes, batches and arrays in the same order as sceneJson, or the
    // offsets there point at the wrong data. After one failed write the remaining arrays are
    // skipped.
    for (const Node& n : session.nodes)
        for (const Batch& b : n.batches)
            for (const std::vector<float>* array : {&b.positions, &b.normals, &b.uvs})
                ok = ok && writeBytes(zip, array->data(), array->size() * sizeof(float));
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

bool writePackage(const std::string& path, const Session& session)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    bool ok = writeEntries(zip, session);
    // zipClose stands first so that it also runs after a failure: it finishes the archive and
    // releases the handle. The file is removed only once it is closed, because Windows does not
    // delete a file held open this way.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return ok;
}

} // namespace

using orva::plugin::Call;

extern "C" void* CreateSession()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    Call call{"CreateSession"};
    if (s.fail_create) {
        s.calls.push_back(std::move(call));
        return nullptr;
    }
    auto session = std::make_unique<Session>();
    session->number = s.next_number++;
    // Taken before the unique_ptr is moved into the map. The address may serve again for a later
    // session once this one is destroyed, but the number is not reused; a refused creation uses up
    // no number.
    void* handle = session.get();
    call.session = session->number;
    s.sessions.emplace(handle, std::move(session));
    s.calls.push_back(std::move(call));
    return handle;
}

extern "C" void DestroySession(void* session)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    Call call{"DestroySession"};
    auto it = s.sessions.find(session);
    if (it != s.sessions.end()) {
        // The number has to be read before erase frees the session.
        call.session = it->second->number;
        s.sessions.erase(it);
    }
    s.calls.push_back(std::move(call));
}

extern "C" void OrvaSetMaterialVersion(void* session, int32_t version)
{
    recordCall(session, Call{"OrvaSetMaterialVersion", 0, {}, {version}},
               [&](Session& s) { s.material_version = version; });
}

extern "C" void OrvaAddMaterial(void* session, const char16_t* material)
{
    // Adding an id that exists leaves that material's type and properties as they were.
    recordCall(session, Call{"OrvaAddMaterial", 0, {text(material)}}, [&](Session& s) {
        if (s.findMaterial(text(material)) == nullptr)
            s.materials.push_back(Material{text(material), 0, {}});
    });
}

extern "C" void OrvaSetMaterialStringProperty(void* session, const char16_t* material, const char16_t* name,
                                              const char16_t* value)
{
    recordCall(session, Call{"OrvaSetMaterialStringProperty", 0, {text(material), text(name), text(value)}},
               [&](Session& s) {
                   setProperty(s, text(material), Property{Property::Text, text(name), text(value)});
               });
}

extern "C" void OrvaSetMaterialIntProperty(void* session, const char16_t* material, const char16_t* name,
                                           int32_t value)
{
    recordCall(session, Call{"OrvaSetMaterialIntProperty", 0, {text(material), text(name)}, {value}},
               [&](Session& s) {
                   setProperty(s, text(material), Property{Property::Integer, text(name), {}, value});
               });
}

extern "C" void OrvaSetMaterialFloatProperty(void* session, const char16_t* material, const char16_t* name,
                                             float value)
{
    recordCall(session, Call{"OrvaSetMaterialFloatProperty", 0, {text(material), text(name)}, {}, {value}},
               [&](Session& s) {
                   setProperty(s, text(material), Property{Property::Float, text(name), {}, 0, value});
               });
}

extern "C" void OrvaSetMaterialType(void* session, const char16_t* material, int32_t template_number)
{
    recordCall(session, Call{"OrvaSetMaterialType", 0, {text(material)}, {template_number}}, [&](Session& s) {
        if (Material* m = s.findMaterial(text(material)))
            m->template_number = template_number;
    });
}

extern "C" void OrvaBeginNodeHint(void* session, const char16_t* node, const float* matrix,
                                  uint32_t triangles, const char16_t* node_again, int32_t flag)
{
    const Matrix m = matrixOf(matrix);
    recordCall(
        session,
        Call{"OrvaBeginNodeHint", 0, {text(node), text(node_again)}, {triangles, flag}, {m.begin(), m.end()}},
        [&](Session& s) {
            // A node still open is closed implicitly: the new one becomes the last in the list,
            // and that is where triangles go.
            s.nodes.push_back(Node{text(node), m, triangles, {}, {}});
            s.node_open = true;
        });
}

extern "C" void MaxAddTriangles(void* session, const char16_t* material, uint32_t triangles,
                                const float* positions, const float* normals, const float* uvs, int32_t mode)
{
    // Widened before multiplying: 2,000,000,000 triangles have 6,000,000,000 corners, which would
    // wrap in 32 bits.
    const size_t corners = size_t(triangles) * 3;
    Batch batch{text(material),
                triangles,
                mode,
                floats(positions, corners * 3),
                floats(normals, corners * 3),
                floats(uvs, corners * 2)};
    // The record gets copies, since the batch itself is moved into the node below. The caller's
    // arrays are read before the lock is taken, so copying them holds up no other session.
    Call call{"MaxAddTriangles", 0, {batch.material}, {triangles, mode}};
    call.positions = batch.positions;
    call.normals = batch.normals;
    call.uvs = batch.uvs;
    recordCall(session, std::move(call), [&](Session& s) {
        // node_open implies that `nodes` is not empty, because it is set only after a node is
        // appended and nodes are never removed.
        if (s.node_open)
            s.nodes.back().batches.push_back(std::move(batch));
    });
}

extern "C" void OrvaEndNode(void* session)
{
    recordCall(session, Call{"OrvaEndNode"}, [](Session& s) { s.node_open = false; });
}

extern "C" void OrvaDuplicateNode(void* session, const char16_t* existing, const char16_t* node,
                                  const float* matrix, const char16_t* node_again, int32_t flag)
{
    const Matrix m = matrixOf(matrix);
    recordCall(session,
               Call{"OrvaDuplicateNode",
                    0,
                    {text(existing), text(node), text(node_again)},
                    {flag},
                    {m.begin(), m.end()}},
               [&](Session& s) {
                   // The duplicate becomes the last node, so an open flag left standing would send
                   // later triangles into it.
                   s.node_open = false;
                   s.nodes.push_back(Node{text(node), m, 0, text(existing), {}});
               });
}

extern "C" bool OrvaSaveRawToVxa(void* session, const char16_t* path)
{
    State& s = state();
    // The pointer stays good after the lock is released: other sessions coming and going may
    // rearrange the map, but not move the session it owns. Destroying this session during the save
    // would break that.
    Session* target = nullptr;
    bool fail = false;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.sessions.find(session);
        if (it != s.sessions.end())
            target = it->second.get();
        fail = s.fail_saves;
        // Counted before the outcome is known, so saves that fail or name no session also raise
        // the peak.
        s.max_saves = std::max(s.max_saves, ++s.saves_running);
    }
    // Written outside the lock: only this session's own caller touches it meanwhile.
    const bool written = target != nullptr && !fail && writePackage(os::toUtf8(text(path)), *target);
    std::lock_guard lock(s.mutex);
    --s.saves_running;
    // Recorded at the end because the result is part of the record; calls that other sessions make
    // during the write therefore come before it.
    s.calls.push_back(
        Call{"OrvaSaveRawToVxa", target != nullptr ? target->number : 0, {text(path)}, {written}});
    return written;
}

namespace orva::plugin {

std::vector<Call> calls()
{
    std::lock_guard lock(state().mutex);
    return state().calls;
}

// Number 0 selects the calls that named no live session, together with refused creations.
std::vector<Call> callsOf(uint64_t session)
{
    std::lock_guard lock(state().mutex);
    std::vector<Call> result;
    for (const Call& c : state().calls)
        if (c.session == session)
            result.push_back(c);
    return result;
}

// saves_running stays, as a save in progress will still decrement it. Live sessions and the
// numbering go on as well, so tests should not expect the next session to be number 1.
void clearCalls()
{
    std::lock_guard lock(state().mutex);
    state().calls.clear();
    state().max_saves = 0;
}

uint64_t sessionNumber(void* session)
{
    std::lock_guard lock(state().mutex);
    auto it = state().sessions.find(session);
    return it == state().sessions.end() ? 0 : it->second->number;
}

size_t liveSessions()
{
    std::lock_guard lock(state().mutex);
    return state().sessions.size();
}

int maxConcurrentSaves()
{
    std::lock_guard lock(state().mutex);
    return state().max_saves;
}

void failCreateSession(bool fail)
{
    std::lock_guard lock(state().mutex);
    state().fail_create = fail;
}

void failSaves(bool fail)
{
    std::lock_guard lock(state().mutex);
    state().fail_saves = fail;
}

// Each of these takes the mutex itself, so it must not be held here. Sessions still alive are left
// alone.
void reset()
{
    clearCalls();
    failCreateSession(false);
    failSaves(false);
}

} // namespace orva::plugin
