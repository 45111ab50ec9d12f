// orva-scene-server: the renderer's scene server stand-in as a process of its own.
//   orva-scene-server [--port N] [--session-id N] [--render-state TEXT] [--quiet]
// Prints "listening on 127.0.0.1:PORT" once it serves (port 0 picks a free one), then after every
// completed fence pair what it holds. Ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <pthread.h>

#include "tools/orva-scene-server/SceneServer.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: orva-scene-server [--port N] [--session-id N] [--render-state TEXT] [--quiet]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    orva::SceneServer::Options options;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--port") {
            const char* v = value();
            if (!v)
                return usage();
            long port = std::strtol(v, nullptr, 10);
            if (port < 0 || port > 65535)
                return usage();
            options.port = static_cast<uint16_t>(port);
        } else if (arg == "--session-id") {
            const char* v = value();
            if (!v)
                return usage();
            options.session_id = static_cast<int32_t>(std::strtol(v, nullptr, 10));
        } else if (arg == "--render-state") {
            const char* v = value();
            if (!v)
                return usage();
            options.render_state = {v};
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            return usage();
        }
    }

    // Block the stop signals in every thread; the main thread takes them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        orva::SceneServer server(options);
        if (!quiet) {
            server.setFenceEndCallback([&server](const orva::FencePair& pair) {
                std::cout << "fence pair " << pair.begin_message_id << ".." << pair.end_message_id
                          << " of session " << pair.session_id << " (client \"" << pair.client_name << "\", "
                          << pair.message_ids.size() << " messages inside) done; the server holds:\n"
                          << server.describe() << std::flush;
            });
        }
        std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
        int signal = 0;
        sigwait(&signals, &signal);
        if (!quiet)
            std::cout << "stopping" << std::endl;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orva-scene-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
