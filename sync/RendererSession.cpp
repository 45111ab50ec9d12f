/*
 * Talks to the render server around the scene sends: handshake, fence pairs, render-state queries
 * and metadata. ConnectToServer fills the sender with the session ids and settings that the later
 * calls read, so it comes first. Those calls build a new client and compare the server's session
 * id with the handshake's before they send anything. Results are strings: empty or a server state
 * on success, otherwise an error text, and the wait functions poll on them until a time limit.
 * StoreMetadata alone contacts no server and only edits the exporter's property list.
 */
#include "sync/RendererSession.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "exchange/Message.h"
#include "exchange/SetMessage.h"
#include "meshutil/Time.h"
#include "platform/orva/OrvaPlugin.h"
#include "platform/os/DebugOutput.h"
#include "sketchup/RubyScripts.h"
#include "sync/EngineConstants.h"

namespace {

// Limits a probe only. Requests after it run under SESSION_TIMEOUT_MS, 90 seconds, so a missing
// server is noticed quickly while a busy one gets time to answer.
constexpr int32_t PROBE_TIMEOUT_MS = 1000;
constexpr int32_t SESSION_TIMEOUT_MS = 90000;
constexpr auto RENDER_STATE_QUERY_PAUSE = std::chrono::milliseconds(50);

// Fence pairs and metadata sends; a scene send never waits for it.
std::mutex session_lock;

// Nanoseconds to seconds; used for differences only.
double secondsNow() { return double(mu::now()) / 1e9; }

// Probes the server; empty on success, else the client's error text, also written to the debugger
// output.
std::string probeFailure(ms::HttpClient& client, const char* line_end)
{
    if (client.probeServer(PROBE_TIMEOUT_MS))
        return {};
    os::debugOutput("Server not available. error log: " + client.getErrorMessage() + line_end);
    return client.getErrorMessage();
}

// Probes the server with a client of the sender's settings; empty when it answers within the
// handshake's server session, else what the operation returns.
std::string checkSession(const ms::AsyncSceneSender& sender, ms::HttpClient& client)
{
    if (std::string failure = probeFailure(client, ""); !failure.empty())
        return failure;
    // The probe above fills in the client's id, so the comparison has to follow it. A different id
    // means the server no longer runs the session that the handshake met.
    if (client.server_session_id != sender.server_session_id)
        return "SERVER_SESSION_CHANGED";
    return {};
}

// Shared by SendMetadata and StoreMetadata, so both ways use the same property name, by which
// StoreMetadata finds an earlier entry.
ms::PropertyInfoPtr makeMetadataProperty(std::string_view text)
{
    ms::PropertyInfoPtr property = MakePropertyInfo();
    property->name = METADATA_PROPERTY_NAME;
    property->setBytes(text.data(), text.size());
    return property;
}

void logStateAfterSend(const std::string& state)
{
    os::debugOutput("[OrvaConverter Log] State after send: " + state + "\n");
}

} // namespace

ms::HttpClientSettings GetClientSettings()
{
    return {std::string(SERVER_ADDRESS), OrvaGetMeshtidePort(), SESSION_TIMEOUT_MS, std::string(CLIENT_NAME)};
}

namespace {

// The handshake with the identifier that `read_identifier` gives once the probe succeeded.
template <class ReadIdentifier>
std::string connect(ms::AsyncSceneSender& sender, ReadIdentifier&& read_identifier)
{
    ms::HttpClientSettings settings = GetClientSettings();
    // Only this handshake client gets the short timeout; the sender receives fresh settings with
    // the long one below.
    settings.timeout_ms = PROBE_TIMEOUT_MS;
    ms::HttpClient client(settings);
    if (std::string failure = probeFailure(client, "\n"); !failure.empty())
        return failure;
    // Read only once the server has answered, so a failed probe costs no model access and leaves
    // the sender unchanged.
    std::string identifier = read_identifier();
    sender.session_id = ms::MakeSessionId();
    // The reference value for every later checkSession.
    sender.server_session_id = client.server_session_id;
    sender.model_identifier = std::move(identifier);
    sender.client_settings = GetClientSettings();
    sender.scene_settings.handedness = 3;
    sender.scene_settings.scale_factor = 39.370079f;
    return {};
}

} // namespace

std::string ConnectToServer(ms::AsyncSceneSender& sender, bool read_identifier_on_main_thread)
{
    return connect(sender, [&] { return GetModelFileIdentifier(read_identifier_on_main_thread); });
}

std::string ConnectToServer(ms::AsyncSceneSender& sender, const std::string& model_identifier)
{
    return connect(sender, [&] { return model_identifier; });
}

// The lock is held over check and both fences, so that a metadata message cannot fall between
// begin and end.
std::string SendFencePair(ms::AsyncSceneSender& sender)
{
    std::lock_guard lock(session_lock);
    ms::HttpClient client(sender.client_settings);
    if (std::string failure = checkSession(sender, client); !failure.empty())
        return failure;

    ms::FenceMessage begin;
    begin.session_id = sender.session_id;
    begin.timestamp = uint64_t(mu::now());
    begin.fence_type = ms::FenceBegin;
    begin.client_name = sender.client_settings.client_name;
    // The begin fence alone carries the client name and model identifier; the end fence is tied to
    // it by the session id.
    begin.model_identifier = sender.model_identifier;
    begin.fence_flag = true;
    client.send(begin);

    ms::FenceMessage end;
    end.session_id = sender.session_id;
    end.timestamp = uint64_t(mu::now());
    end.fence_type = ms::FenceEnd;
    client.send(end);
    return {};
}

std::string RequestRenderState(ms::AsyncSceneSender& sender)
{
    // Takes no session_lock, so a state query does not wait for a fence pair or a metadata send in
    // progress.
    ms::HttpClient client(sender.client_settings);
    if (std::string failure = checkSession(sender, client); !failure.empty())
        return failure;

    ms::QueryMessage query;
    query.session_id = sender.session_id;
    query.timestamp = uint64_t(mu::now());
    query.query_type = ms::QueryRenderState;
    std::shared_ptr<ms::ResponseMessage> reply = client.query(query);
    // No reply and a reply without text are treated alike; the wait functions take this result as
    // a reason to ask again.
    if (!reply || reply->text.empty())
        return "STATUS_NULL";
    std::string state = reply->text.front();
    if (state != STATE_OK)
        os::debugOutput("Request render state: " + state + "\n");
    return state;
}

// Repeats the fence pair until it succeeds, then asks for the state until it is not "STATUS_NULL".
// Both loops share one start time, so the limit covers them together.
std::string WaitForServer(ms::AsyncSceneSender& sender, double limit_seconds)
{
    const double start = secondsNow();
    std::string result = SendFencePair(sender);
    while (!result.empty()) {
        // Checked only after a failed try, so at least one attempt is made even with a limit of 0.
        // The last failure goes to the debugger output, and the caller gets the general code.
        if (secondsNow() - start > limit_seconds) {
            os::debugOutput(result + ".\n");
            return "MS_SERVER_NOT_AVAILABLE";
        }
        result = SendFencePair(sender);
    }
    std::string state = RequestRenderState(sender);
    while (state == "STATUS_NULL" && secondsNow() - start <= limit_seconds)
        state = RequestRenderState(sender);
    return state;
}

std::string WaitRenderStateAfterSend(ms::AsyncSceneSender& sender, double limit_seconds)
{
    const double start = secondsNow();
    // With a limit of 0 this makes practically one attempt. If it fails, the result is neither
    // STATE_WAIT nor "STATUS_NULL", so the loop below is skipped and the failure returned.
    std::string state = WaitForServer(sender, 0.0);
    logStateAfterSend(state);
    while ((state == STATE_WAIT || state == "STATUS_NULL") && secondsNow() - start <= limit_seconds) {
        // The pause keeps the polling from flooding the server with probes and queries.
        std::this_thread::sleep_for(RENDER_STATE_QUERY_PAUSE);
        state = RequestRenderState(sender);
        logStateAfterSend(state);
    }
    return state;
}

void WaitRenderStateNotNull(ms::AsyncSceneSender& sender, double limit_seconds)
{
    const double start = secondsNow();
    std::string state = RequestRenderState(sender);
    logStateAfterSend(state);
    // Ends on any other result, including an error text or STATE_WAIT; unlike
    // WaitRenderStateAfterSend it does not wait for the renderer to finish.
    while (state == "STATUS_NULL" && secondsNow() - start <= limit_seconds) {
        std::this_thread::sleep_for(RENDER_STATE_QUERY_PAUSE);
        state = RequestRenderState(sender);
        logStateAfterSend(state);
    }
}

std::string SendMetadata(ms::AsyncSceneSender& sender, std::string_view text)
{
    // Must come before the lock below: SendFencePair takes session_lock itself, and a std::mutex
    // cannot be locked twice by one thread.
    if (std::string failure = SendFencePair(sender); !failure.empty())
        return failure;

    std::lock_guard lock(session_lock);
    ms::HttpClient client(sender.client_settings);
    // Checked again because the lock was free since the fence pair, and the server may have
    // changed in between.
    if (std::string failure = checkSession(sender, client); !failure.empty())
        return failure;
    ms::SetMessage message;
    message.session_id = sender.session_id;
    message.timestamp = uint64_t(mu::now());
    message.scene->property_infos.push_back(makeMetadataProperty(text));
    client.send(message);
    return {};
}

void StoreMetadata(ms::SceneExporter& exporter, std::string_view text)
{
    ms::PropertyInfoPtr property = makeMetadataProperty(text);
    auto& list = exporter.property_infos;
    // Entries may be null and are passed over. Replacing the entry of the same name keeps repeated
    // calls from piling up metadata.
    auto same = std::find_if(list.begin(), list.end(),
                             [&](const ms::PropertyInfoPtr& p) { return p && p->name == property->name; });
    if (same != list.end())
        *same = std::move(property);
    else
        list.push_back(std::move(property));
}

ms::PropertyInfoPtr MakePropertyInfo() { return ms::PropertyInfo::create(); }
