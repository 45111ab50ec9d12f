#pragma once
// The live session with the renderer's scene server: the handshake that stores the session values
// in a sender, the fence pair that checks the server is alive, render-state queries and waits, and
// metadata sends. Every operation builds its own client from the sender's client settings and
// probes the server first (1000 ms); a failed probe writes "Server not available. error log: " +
// the client's error text to the debugger output and returns that text. Operations may run on any
// thread, beside one another.
//
// Results are render-state texts: the server's own ("OK", "RENDERING", ...; EngineConstants.h),
// "STATUS_NULL" (a query got no text), "SERVER_SESSION_CHANGED" (the probe saw another server
// session id than the handshake), "MS_SERVER_NOT_AVAILABLE" (WaitForServer ran out of time), or a
// failed probe's error text. An empty text is success where an operation has nothing to report.
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/AsyncSceneSender.h"
#include "exchange/HttpClient.h"
#include "exchange/SceneExporter.h"
#include "scene/PropertyInfo.h"

// The render-state waits give up after this long.
inline constexpr double RENDER_STATE_WAIT_SECONDS = 10.0;
// Name of the property that carries the metadata text.
inline constexpr std::string_view METADATA_PROPERTY_NAME = "DCC_CONFIG";

// The live session's client settings: "127.0.0.1", the port that the renderer's plug-in library
// reports (OrvaGetMeshtidePort), 90000 ms, "OrvaConverter for SketchUp".
ms::HttpClientSettings GetClientSettings();

// The handshake. Probes the server with GetClientSettings (1000 ms); on success reads the model
// identifier (GetModelFileIdentifier: through the main thread when `read_identifier_on_main_thread`,
// else on the calling thread, which must then be the main thread) and stores in `sender` a new
// session_id, the probe's server_session_id, the identifier, fresh client settings and the scene
// settings (code 3, scale 39.370079). Empty on success, else the probe's error text (the sender is
// left alone). A RubyError of an identifier read on the calling thread passes on.
std::string ConnectToServer(ms::AsyncSceneSender& sender, bool read_identifier_on_main_thread);
// The same with a model identifier the caller read before (any thread; nothing waits for the
// main thread). A text literal would pick the overload above, so it is refused.
std::string ConnectToServer(ms::AsyncSceneSender& sender, const std::string& model_identifier);
std::string ConnectToServer(ms::AsyncSceneSender& sender, const char* model_identifier) = delete;

// Under the session lock: probes, checks the server session id, then posts a begin fence (the
// client name, the model identifier, flag true) and an empty end fence, both with message id 0.
// The fences' results are not checked. Empty, "SERVER_SESSION_CHANGED" or the probe's error text.
std::string SendFencePair(ms::AsyncSceneSender& sender);

// Probes, checks the server session id, then asks for the render state: the reply's first text
// ("Request render state: <state>\n" on the debugger output unless it is "OK"), "STATUS_NULL"
// without a reply text, "SERVER_SESSION_CHANGED" or the probe's error text. Takes no lock.
std::string RequestRenderState(ms::AsyncSceneSender& sender);

// Retries SendFencePair at once until it succeeds; when more than `limit_seconds` passed first,
// writes its last result + ".\n" and returns "MS_SERVER_NOT_AVAILABLE". Then asks for the render
// state at once until it is not "STATUS_NULL" or the limit (counted from the start) passed, and
// returns the last state.
std::string WaitForServer(ms::AsyncSceneSender& sender, double limit_seconds);

// WaitForServer with limit 0, then asks again every 50 ms while the state is "WAIT" or
// "STATUS_NULL", writing "[OrvaConverter Log] State after send: <state>\n" for every state. Gives
// up after `limit_seconds` and returns the last state.
std::string WaitRenderStateAfterSend(ms::AsyncSceneSender& sender,
                                     double limit_seconds = RENDER_STATE_WAIT_SECONDS);

// Asks for the render state every 50 ms while it is "STATUS_NULL", writing "[OrvaConverter Log]
// State after send: <state>\n" for every state; gives up after `limit_seconds`.
void WaitRenderStateNotNull(ms::AsyncSceneSender& sender, double limit_seconds = RENDER_STATE_WAIT_SECONDS);

// SendFencePair, then under the session lock probes, checks the server session id and posts a set
// message whose scene holds only the metadata property with `text`. The set's result is not
// checked. Empty, "SERVER_SESSION_CHANGED" or the probe's error text.
std::string SendMetadata(ms::AsyncSceneSender& sender, std::string_view text);

// The body of msSuContext::SetMetadata: puts the metadata property with `text` into the
// exporter's property_infos, in place of an entry of the same name, else at the end. The exporter
// reads that list while it sends: call it where no send runs, or under the lock that the owner
// holds across a send.
void StoreMetadata(ms::SceneExporter& exporter, std::string_view text);

// A property info from the property pool; its handle returns it there.
ms::PropertyInfoPtr MakePropertyInfo();
