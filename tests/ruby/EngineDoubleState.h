#pragma once
// The state of the test double behind MeshConverter's methods, one per process. The double's
// engine is built into the test build of Meshferry.so (EngineDouble.cpp); Ruby tests read and set
// this state through module EngineDouble of engine_double.so, which is this library.
#include "platform/sketchup/SUApi.h"
#include "sketchup/EditTransform.h"

#include <functional>
#include <string>
#include <vector>

struct EngineDoubleState {
    bool created = false; // GetInstance was called since the last reset
    bool live_on = false;
    bool paused = false;
    bool started = false;
    bool updating = false;
    SUModelRef model{};
    // Every operation called, as "name(arguments)", in order.
    std::vector<std::string> calls;
    // The result of onPreStart, SendFencePair, RequestRenderState and SendMetadata.
    std::string reply;
    // Not empty: the next operation throws std::runtime_error with this text.
    std::string failure;

    // Set by the engine inside the extension, whose copies of these only it can read.
    std::function<SUModelRef()> current_model;
    std::function<EditTransCache()> edit_trans_cache;
};

EngineDoubleState& engineDoubleState();
