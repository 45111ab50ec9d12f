/*
 * Drives the plugin's C-style session functions and checks two results: the list of recorded
 * calls, read through orva::plugin, and the zip package written by OrvaSaveRawToVxa. A session
 * goes from CreateSession through material and node calls to a save and DestroySession, and its
 * records carry the number that sessionNumber gives for the handle. The record and the failure
 * switches are shared by the process, so the fixture resets them around each test. The last test
 * runs several sessions at once.
 */
#include "platform/orva/OrvaPlugin.h"
#include "platform/orva/OrvaPluginCalls.h"

#include <gtest/gtest.h>

#include <unzip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScratchFolder.h"

namespace {

using orva::plugin::Call;

// The reset afterwards matters too: FailuresWriteNoFile ends with session creation still set to
// fail, which would break a later test in the same process.
class OrvaSession : public testing::Test {
protected:
    void SetUp() override { orva::plugin::reset(); }
    void TearDown() override { orva::plugin::reset(); }
};

struct Entry {
    // No zip method is -1, so an entry whose method was never filled in cannot pass for a stored
    // one, which is 0.
    int method = -1;
    std::string bytes;
};

// Every entry of a zip archive by name; empty when it cannot be opened.
std::map<std::string, Entry> readArchive(const std::filesystem::path& path)
{
    std::map<std::string, Entry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr)
        return entries;
    // The loop stops at the end of the list and equally at an error, so a damaged archive gives
    // the entries read up to that point.
    for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[256];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        Entry& e = entries[name];
        e.method = int(info.compression_method);
        // The buffer must have its full size before the read, which fills it in place through
        // data().
        e.bytes.resize(info.uncompressed_size);
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, e.bytes.data(), unsigned(e.bytes.size()));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return entries;
}

// Identity with a translation of 10, 20, 30 in the last row of four, so a transposed matrix would
// not compare equal.
const float kMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};

TEST_F(OrvaSession, RecordsEveryCallWithItsArguments)
{
    void* session = CreateSession();
    ASSERT_NE(session, nullptr);
    // Taken while the session is alive, because the handle maps to 0 once DestroySession has run.
    const uint64_t n = orva::plugin::sessionNumber(session);
    ASSERT_NE(n, 0u);
    const float positions[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[6] = {0, 0, 1, 0, 1, 1};

    OrvaSetMaterialVersion(session, 1);
    OrvaAddMaterial(session, u"7");
    OrvaSetMaterialStringProperty(session, u"7", u"name", u"R\u00f6t");
    OrvaSetMaterialIntProperty(session, u"7", u"sides", -2);
    OrvaSetMaterialFloatProperty(session, u"7", u"opacity", 0.5f);
    OrvaSetMaterialType(session, u"7", 2);
    OrvaBeginNodeHint(session, u"/0/1", kMatrix, 1, u"/0/1", 1);
    MaxAddTriangles(session, u"7", 1, positions, normals, uvs, 0);
    OrvaEndNode(session);
    OrvaDuplicateNode(session, u"/0/1", u"/0/2", kMatrix, u"/0/2", 1);
    // CreateSession did not return this handle. The call is still recorded, with session number 0.
    OrvaEndNode(reinterpret_cast<void*>(uintptr_t(0x10)));
    DestroySession(session);

    const std::vector<float> m(kMatrix, kMatrix + 16);
    // A Call holds the function name, the session number, then the arguments grouped by type:
    // texts, integers, floats. Here {1, 0} is the triangle count and the last argument; the three
    // arrays have fields of their own.
    Call add{"MaxAddTriangles", n, {u"7"}, {1, 0}};
    add.positions.assign(positions, positions + 9);
    add.normals.assign(normals, normals + 9);
    add.uvs.assign(uvs, uvs + 6);
    // Records stand in calling order, but arguments of one record do not: OrvaBeginNodeHint takes
    // name, matrix, 1, name, 1 and is recorded as both names, then {1, 1}, then the matrix.
    const std::vector<Call> expected = {
        {"CreateSession", n},
        {"OrvaSetMaterialVersion", n, {}, {1}},
        {"OrvaAddMaterial", n, {u"7"}},
        {"OrvaSetMaterialStringProperty", n, {u"7", u"name", u"R\u00f6t"}},
        {"OrvaSetMaterialIntProperty", n, {u"7", u"sides"}, {-2}},
        {"OrvaSetMaterialFloatProperty", n, {u"7", u"opacity"}, {}, {0.5f}},
        {"OrvaSetMaterialType", n, {u"7"}, {2}},
        {"OrvaBeginNodeHint", n, {u"/0/1", u"/0/1"}, {1, 1}, m},
        add,
        {"OrvaEndNode", n},
        {"OrvaDuplicateNode", n, {u"/0/1", u"/0/2", u"/0/2"}, {1}, m},
        {"OrvaEndNode", 0},
        {"DestroySession", n},
    };
    EXPECT_EQ(orva::plugin::calls(), expected);
    EXPECT_EQ(orva::plugin::sessionNumber(session), 0u);
}

TEST_F(OrvaSession, SavesARawPackageOfStoredEntries)
{
    test_support::ScratchFolder scratch;
    void* session = CreateSession();
    OrvaSetMaterialVersion(session, 1);
    OrvaAddMaterial(session, u"3");
    OrvaSetMaterialStringProperty(session, u"3", u"name", u"Say \"hi\"\\");
    OrvaSetMaterialFloatProperty(session, u"3", u"opacity", 0.25f);
    OrvaSetMaterialIntProperty(session, u"3", u"sides", 2);
    OrvaSetMaterialFloatProperty(session, u"3", u"opacity", 0.75f); // replaces the first value
    OrvaSetMaterialType(session, u"3", 4);
    // One array serves as both positions and normals, nine floats each for one triangle; b holds
    // its three texture coordinate pairs.
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b[6] = {9, 8, 7, 6, 5, 4};
    OrvaBeginNodeHint(session, u"/0/1", kMatrix, 3, u"/0/1", 1);
    MaxAddTriangles(session, u"3", 1, a, a, b, 0);
    // Material "0" was never added. The batch is still saved and names it, while the materials
    // list of the package holds only "3".
    MaxAddTriangles(session, u"0", 1, a, a, b, 4);
    OrvaEndNode(session);
    OrvaDuplicateNode(session, u"/0/1", u"/0/2", kMatrix, u"/0/2", 1);

    const std::filesystem::path file = scratch.file("part.vxa");
    // The save has to replace this file, not fail because it exists.
    std::ofstream(file) << "an older file";
    EXPECT_TRUE(OrvaSaveRawToVxa(session, file.u16string().c_str()));
    DestroySession(session);

    const std::map<std::string, Entry> entries = readArchive(file);
    ASSERT_EQ(entries.size(), 2u);
    const Entry& json = entries.at("scene.json");
    EXPECT_EQ(json.method, 0);
    // The text is compared whole, so the order of keys and the line breaks count. The second value
    // of opacity took the place of the first, ahead of sides. Offsets are in bytes: a triangle
    // takes 9 + 9 + 6 = 24 floats, or 96 bytes, so the second batch starts at 96. The duplicate
    // node names its source and has no batches.
    EXPECT_EQ(json.bytes, R"({"format": "orva-raw-package", "version": 1, "materialVersion": 1,
"materials": [
 {"id": "3", "type": 4, "properties": [{"name": "name", "text": "Say \"hi\"\\"}, {"name": "opacity", "float": 0.75}, {"name": "sides", "int": 2}]}
],
"nodes": [
 {"name": "/0/1", "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1], "triangleHint": 3, "batches": [{"material": "3", "mode": 0, "triangles": 1, "offset": 0}, {"material": "0", "mode": 4, "triangles": 1, "offset": 96}]},
 {"name": "/0/2", "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1], "duplicateOf": "/0/1"}
]}
)");
    const Entry& triangles = entries.at("triangles.bin");
    EXPECT_EQ(triangles.method, 0);
    // Each batch is laid out as positions, normals, then texture coordinates. Two equal batches
    // make 48 floats or 192 bytes; the duplicate node adds nothing.
    std::vector<float> batch(a, a + 9);
    batch.insert(batch.end(), a, a + 9);
    batch.insert(batch.end(), b, b + 6);
    std::vector<float> expected = batch;
    expected.insert(expected.end(), batch.begin(), batch.end());
    // Has to stop the test on a mismatch, since the comparison below reads that many bytes from
    // both buffers.
    ASSERT_EQ(triangles.bytes.size(), expected.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(triangles.bytes.data(), expected.data(), triangles.bytes.size()), 0);
}

TEST_F(OrvaSession, FailuresWriteNoFile)
{
    test_support::ScratchFolder scratch;
    const std::filesystem::path file = scratch.file("part.vxa");
    void* session = CreateSession();

    // Three saves fail for different reasons: the switch, a folder that does not exist, and a
    // session already destroyed.
    orva::plugin::failSaves(true);
    EXPECT_FALSE(OrvaSaveRawToVxa(session, file.u16string().c_str()));
    orva::plugin::failSaves(false);
    EXPECT_FALSE(OrvaSaveRawToVxa(session, scratch.file("missing/part.vxa").u16string().c_str()));
    DestroySession(session);
    EXPECT_FALSE(OrvaSaveRawToVxa(session, file.u16string().c_str()));
    // An empty folder also shows that no partial file was left and that the "missing" folder was
    // not created.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));

    orva::plugin::failCreateSession(true);
    EXPECT_EQ(CreateSession(), nullptr);
    const std::vector<Call> calls = orva::plugin::calls();
    // The six are create, two saves, destroy, a save on the dead handle, and the refused create.
    // Failed calls are recorded as well.
    ASSERT_EQ(calls.size(), 6u);
    // The save result goes into the integers, 0 for failure. The save after DestroySession carries
    // session number 0 instead of the old one.
    EXPECT_EQ(calls[1], (Call{"OrvaSaveRawToVxa", calls[0].session, {file.u16string()}, {0}}));
    EXPECT_EQ(calls[4], (Call{"OrvaSaveRawToVxa", 0, {file.u16string()}, {0}}));
    EXPECT_EQ(calls[5], (Call{"CreateSession", 0}));
}

TEST_F(OrvaSession, TakesConcurrentCallsOnDifferentSessions)
{
    test_support::ScratchFolder scratch;
    constexpr int kThreads = 6, kNodes = 20;
    // Sized before the threads start and written by each thread only at its own index, so it needs
    // no lock.
    std::vector<uint64_t> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            void* session = CreateSession();
            numbers[size_t(t)] = orva::plugin::sessionNumber(session);
            const float corner[9] = {};
            for (int i = 0; i < kNodes; ++i) {
                // With 20 nodes the names run from /0/a to /0/t, one letter each.
                const std::u16string name = u"/0/" + std::u16string(1, char16_t(u'a' + i));
                OrvaBeginNodeHint(session, name.c_str(), kMatrix, 1, name.c_str(), 1);
                MaxAddTriangles(session, u"0", 1, corner, corner, corner, 0);
                OrvaEndNode(session);
            }
            const std::filesystem::path file = scratch.file(std::to_string(t) + ".vxa");
            EXPECT_TRUE(OrvaSaveRawToVxa(session, file.u16string().c_str()));
            DestroySession(session);
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<Call> calls = orva::plugin::callsOf(numbers[size_t(t)]);
        // Create, save and destroy, plus begin, add and end for each node: 3 + 3 * 20 = 63.
        ASSERT_EQ(calls.size(), size_t(3 + 3 * kNodes));
        // Index 0 is CreateSession, so node i begins at 1 + 3 * i, for example 7 for node 2. This
        // holds only if calls of one session keep their order while other threads record theirs.
        for (int i = 0; i < kNodes; ++i)
            EXPECT_EQ(calls[size_t(1 + 3 * i)].texts[0], u"/0/" + std::u16string(1, char16_t(u'a' + i)));
        EXPECT_EQ(readArchive(scratch.file(std::to_string(t) + ".vxa")).size(), 2u);
    }
    EXPECT_EQ(orva::plugin::liveSessions(), 0u);
}

} // namespace
