// One send of a scene holding a mesh of 1 Mi vertices, measured against two peers on loopback:
//  - a discarding peer in this process, which reads each request and drops its body at socket
//    speed, so that the client's own cost shows: our sender (begin fence, set, end fence) and our
//    client's single set request, against a raw socket write of the same request bytes to that
//    peer (the ceiling); beside them the other way to send a body, serialized first into a reused
//    memory stream and written in one piece;
//  - the stand-in scene server, which decodes every request: our sender against a plain POST of
//    the same set message, serialized beforehand (both bound by the server's decoding).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include "bench/support/RatioReporter.h"
#include "exchange/AsyncSceneSender.h"
#include "exchange/HttpClient.h"
#include "exchange/SetMessage.h"
#include "meshutil/MemoryStream.h"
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

// Reads every request on 127.0.0.1, one connection after another: the head up to its blank line,
// then as many bytes as its Content-Length announces, into one buffer that is never looked at.
// Answers 200 with an empty body and closes.
class DiscardingPeer {
public:
    DiscardingPeer()
    {
        m_listener.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true);
        m_listener.listen(16);
        m_thread = std::thread([this] { serve(); });
    }
    ~DiscardingPeer()
    {
        m_stopping = true;
        m_thread.join();
    }
    uint16_t port() const { return m_listener.address().port(); }

private:
    void serve()
    {
        std::unique_ptr<char[]> buffer(new char[kBufferSize]);
        while (!m_stopping) {
            if (!m_listener.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ))
                continue;
            Poco::Net::StreamSocket socket = m_listener.acceptConnection();
            try {
                discardRequest(socket, buffer.get());
                const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                          "Content-Length: 0\r\nConnection: close\r\n\r\n";
                socket.sendBytes(reply.data(), int(reply.size()));
                socket.shutdownSend();
            } catch (const Poco::Exception&) {}
            socket.close();
        }
    }

    static void discardRequest(Poco::Net::StreamSocket& socket, char* buffer)
    {
        std::string head;
        int64_t rest = 0;
        for (;;) {
            int n = socket.receiveBytes(buffer, int(kBufferSize));
            if (n <= 0)
                return;
            head.append(buffer, size_t(n));
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            size_t at = head.find("Content-Length: ");
            int64_t length = at == std::string::npos ? 0 : std::stoll(head.substr(at + 16));
            rest = length - int64_t(head.size() - end - 4);
            break;
        }
        while (rest > 0) {
            int n = socket.receiveBytes(buffer, int(kBufferSize));
            if (n <= 0)
                return;
            rest -= n;
        }
    }

    static constexpr size_t kBufferSize = 1 << 20;
    Poco::Net::ServerSocket m_listener;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

struct Fixture {
    Fixture() : server(options()), mesh(makeBigMesh())
    {
        ms::SetMessage message;
        message.session_id = 1;
        message.scene->entities.push_back(mesh);
        std::ostringstream out;
        message.serialize(out);
        body = out.str();
    }
    static orva::SceneServer::Options options()
    {
        orva::SceneServer::Options o;
        o.keep_bodies = false;
        return o;
    }
    orva::SceneServer server;
    DiscardingPeer peer;
    ms::TransformPtr mesh;
    std::string body; // the set message of the mesh
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void sendWith(benchmark::State& state, uint16_t port)
{
    Fixture& f = fixture();
    ms::AsyncSceneSender sender(1);
    sender.client_settings = {"127.0.0.1", port, 30000, "bench"};
    bool ok = false;
    sender.on_success = [&] { ok = true; };
    for (auto _ : state) {
        ok = false;
        sender.geometries.push_back(f.mesh);
        sender.kick();
        sender.wait();
        if (!ok)
            state.SkipWithError("send failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.body.size()));
}

// Our sender: begin fence, the set message of the mesh, end fence.
void BM_SenderToDiscardingPeer(benchmark::State& state) { sendWith(state, fixture().peer.port()); }

// Our client's single set request.
void BM_ClientSetToDiscardingPeer(benchmark::State& state)
{
    Fixture& f = fixture();
    ms::SetMessage message;
    message.session_id = 1;
    message.scene->entities.push_back(f.mesh);
    ms::HttpClient client({"127.0.0.1", f.peer.port(), 30000, "bench"});
    for (auto _ : state)
        if (!client.send(message))
            state.SkipWithError("send failed");
    state.SetBytesProcessed(state.iterations() * int64_t(f.body.size()));
}

// The request head our client sends for a body of `length` bytes.
std::string requestHead(uint16_t port, size_t length)
{
    return "POST set HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/octet-stream\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

void readReply(Poco::Net::StreamSocket& socket)
{
    char reply[4096];
    while (socket.receiveBytes(reply, sizeof reply) > 0) {}
}

// The ceiling: the same request, prepared beforehand, in one socket write of head and body.
void BM_RawSocketWriteToDiscardingPeer(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string request = requestHead(f.peer.port(), f.body.size()) + f.body;
    const Poco::Net::SocketAddress address("127.0.0.1", f.peer.port());
    for (auto _ : state) {
        Poco::Net::StreamSocket socket(address);
        socket.setNoDelay(true);
        if (socket.sendBytes(request.data(), int(request.size())) != int(request.size()))
            state.SkipWithError("short write");
        readReply(socket);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.body.size()));
}

// The other way to send a body: serialized into a memory stream reused across requests (reserved
// from a counting pass), then written in one piece after the head.
void BM_ReusedBufferPostToDiscardingPeer(benchmark::State& state)
{
    Fixture& f = fixture();
    ms::SetMessage message;
    message.session_id = 1;
    message.scene->entities.push_back(f.mesh);
    const Poco::Net::SocketAddress address("127.0.0.1", f.peer.port());
    mu::MemoryStream body;
    for (auto _ : state) {
        body.reset();
        mu::serializeReserved(body, message);
        const std::string head = requestHead(f.peer.port(), body.getBuffer().size());
        Poco::Net::StreamSocket socket(address);
        socket.setNoDelay(true);
        socket.sendBytes(head.data(), int(head.size()));
        socket.sendBytes(body.getBuffer().cdata(), int(body.getBuffer().size()));
        readReply(socket);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.body.size()));
}

// Our sender to the decoding server.
void BM_SenderToSceneServer(benchmark::State& state) { sendWith(state, fixture().server.port()); }

// A plain POST of the prepared set message to the decoding server, through the library's stream.
void BM_PlainPocoPostToSceneServer(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        Poco::Net::HTTPClientSession session("127.0.0.1", f.server.port());
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "set",
                                       Poco::Net::HTTPMessage::HTTP_1_0);
        request.setContentType("application/octet-stream");
        request.setContentLength64(int64_t(f.body.size()));
        std::ostream& out = session.sendRequest(request);
        out.write(f.body.data(), std::streamsize(f.body.size()));
        out.flush();
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::string reply;
        Poco::StreamCopier::copyToString(in, reply);
        if (response.getStatus() != 200)
            state.SkipWithError("post failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.body.size()));
}

// Side by side: each measured path next to its ceiling, alternating.
BENCHMARK(BM_RawSocketWriteToDiscardingPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SenderToDiscardingPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClientSetToDiscardingPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReusedBufferPostToDiscardingPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SenderToSceneServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPocoPostToSceneServer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    fixture(); // build the mesh and start both peers before any timing
    bench::RatioReporter reporter;
    reporter.throughput("sender to the discarding peer / raw socket write",
                        "BM_SenderToDiscardingPeer/real_time", "BM_RawSocketWriteToDiscardingPeer/real_time",
                        0.5);
    reporter.throughput("client set request to the discarding peer / raw socket write",
                        "BM_ClientSetToDiscardingPeer/real_time",
                        "BM_RawSocketWriteToDiscardingPeer/real_time");
    reporter.throughput("reused-buffer post to the discarding peer / raw socket write",
                        "BM_ReusedBufferPostToDiscardingPeer/real_time",
                        "BM_RawSocketWriteToDiscardingPeer/real_time");
    reporter.throughput("sender to the scene server / plain POST to it", "BM_SenderToSceneServer/real_time",
                        "BM_PlainPocoPostToSceneServer/real_time");
    return bench::runBenchmarks(argc, argv, reporter);
}
