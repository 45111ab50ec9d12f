#pragma once
// Posts the exporter's lists to the scene server on a background task, one fenced sequence per
// kick: begin fence, the set messages in a fixed order, a delete message when anything was
// removed, end fence.
#include <cstdint>
#include <future>
#include <string>

#include "exchange/HttpClient.h"
#include "exchange/SceneExporter.h"

namespace ms {

// A random session id, uniform over 0..0x70000000, from a 32-bit Mersenne twister seeded once
// from the random device on every call.
int32_t MakeSessionId();

class AsyncSceneSender : public SceneExporter {
public:
    // A session id of -1 draws one with MakeSessionId.
    explicit AsyncSceneSender(int32_t initial_session_id = -1);
    // Waits for a running send to end.
    ~AsyncSceneSender() override;

    bool isExporting() override;
    void wait() override;
    void kick() override;

    int32_t session_id;
    int32_t server_session_id = -1;
    std::string model_identifier; // second string of every begin fence
    bool fence_flag = false;
    HttpClientSettings client_settings{"127.0.0.1", 8080, 30000, ""};
    std::future<void> send_task;
    int32_t message_counter = 0; // next message id; never reset

protected:
    // The send sequence; runs on the send task's thread.
    void send();

private:
    // Posts every message of one send; false at the first request that failed.
    bool postMessages();
};

} // namespace ms
