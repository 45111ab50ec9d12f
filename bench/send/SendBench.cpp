// One send of a scene holding a mesh of 1 Mi vertices through ms::AsyncSceneSender to the stand-in
// server over loopback, beside a plain POST of the same set message, serialized beforehand, to
// "set" on the same server (so that the server does the same work). The ratio of the two is the
// sender's own cost: counting pass, serialization straight into the socket, fences.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "exchange/AsyncSceneSender.h"
#include "exchange/SetMessage.h"
#include "scene/Mesh.h"
#include "scene/Pool.h"
#include "tools/orva-scene-server/SceneServer.h"

namespace {

constexpr int kVertices = 1 << 20;

ms::TransformPtr makeBigMesh()
{
    auto mesh = ms::makePooled<ms::Mesh>();
    mesh->path = "/[Mesh]1";
    mesh->points.resize(kVertices);
    mesh->normals.resize(kVertices);
    mesh->m_uv[0].resize(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        float x = float(i % 1024), y = float(i / 1024);
        mesh->points[i] = {x, y, 0.0f};
        mesh->normals[i] = {0.0f, 0.0f, 1.0f};
        mesh->m_uv[0][i] = {x / 1024.0f, y / 1024.0f};
    }
    // Two triangles per grid cell.
    for (int y = 0; y + 1 < 1024; ++y)
        for (int x = 0; x + 1 < 1024; ++x) {
            int a = y * 1024 + x, b = a + 1, c = a + 1024, d = c + 1;
            for (int v : {a, b, c, b, d, c})
                mesh->indices.push_back(v);
            mesh->counts.push_back(3);
            mesh->counts.push_back(3);
        }
    mesh->setupDataFlags();
    return mesh;
}

struct Fixture {
    Fixture() : server(options()), mesh(makeBigMesh()) {}
    static orva::SceneServer::Options options()
    {
        orva::SceneServer::Options o;
        o.keep_bodies = false;
        return o;
    }
    orva::SceneServer server;
    ms::TransformPtr mesh;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_AsyncSceneSenderSend(benchmark::State& state)
{
    Fixture& f = fixture();
    ms::AsyncSceneSender sender(1);
    sender.client_settings = {"127.0.0.1", f.server.port(), 30000, "bench"};
    bool ok = false;
    sender.on_success = [&] { ok = true; };
    int64_t bytes = 0;
    for (auto _ : state) {
        ok = false;
        sender.geometries.push_back(f.mesh);
        sender.kick();
        sender.wait();
        if (!ok)
            state.SkipWithError("send failed");
    }
    {
        ms::SetMessage message;
        message.scene->entities.push_back(f.mesh);
        std::ostringstream out;
        message.serialize(out);
        bytes = int64_t(out.str().size());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_PlainPocoPost(benchmark::State& state)
{
    Fixture& f = fixture();
    std::string body;
    {
        ms::SetMessage message;
        message.session_id = 1;
        message.scene->entities.push_back(f.mesh);
        std::ostringstream out;
        message.serialize(out);
        body = out.str();
    }
    for (auto _ : state) {
        Poco::Net::HTTPClientSession session("127.0.0.1", f.server.port());
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "set",
                                       Poco::Net::HTTPMessage::HTTP_1_0);
        request.setContentType("application/octet-stream");
        request.setContentLength64(int64_t(body.size()));
        std::ostream& out = session.sendRequest(request);
        out.write(body.data(), std::streamsize(body.size()));
        out.flush();
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::string reply;
        Poco::StreamCopier::copyToString(in, reply);
        if (response.getStatus() != 200)
            state.SkipWithError("post failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(body.size()));
}

BENCHMARK(BM_AsyncSceneSenderSend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPocoPost)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
