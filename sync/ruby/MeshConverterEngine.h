#pragma once
// What the Ruby methods of MeshConverter reach of the live-sync context. The context implements
// this interface and its two static functions; the methods call them on SketchUp's main thread,
// after every argument has been converted.
//
// An exception thrown here ends the Ruby method with a Ruby exception, raised once the C++ frames
// are gone: a RubyError (sketchup/RubyCall.h) as its own Ruby class when that is a top-level
// exception class, any other exception as a RuntimeError with what().
#include "platform/sketchup/SUApi.h"

#include <ruby.h>

#include <cstdint>
#include <string>

class MeshConverterEngine {
public:
    // The process-wide context; the first call from any thread creates it (msSuContext::GetInstance).
    static MeshConverterEngine& GetInstance();

    // Tags with these entity ids changed (msSuContext::onLayersChange): `tags` is the Ruby value as
    // given; throws RubyError("TypeError", "Expected an array") unless it is an Array. Creates the
    // context only through the hooks it calls.
    static void onLayersChange(VALUE tags);

    virtual ~MeshConverterEngine() = default;

    // The flags liveOn, paused, started and updating.
    virtual bool GetLiveOn() const = 0;
    virtual void SetLiveOn(bool on) = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsStarted() const = 0;
    virtual bool IsUpdating() const = 0;

    // The context's model; null until on_new_scene sets it.
    virtual SUModelRef GetModel() const = 0;
    virtual void SetModel(SUModelRef model) = 0;

    // The handshake; its error text, empty on success.
    virtual std::string onPreStart() = 0;
    virtual void onStartup() = 0;
    virtual void onShutdown() = 0;
    virtual void onNewOperation() = 0;

    // The change hooks; each acts only while the context is started. Ids are the low 32 bits of
    // the entity ids that Ruby gives.
    virtual void onNodeModified(int32_t entity_id) = 0;
    virtual void onMeshModified(int32_t definition_id, bool reset) = 0;
    virtual void onMaterialModified(int32_t material_id) = 0;
    // The deferred mesh tasks of a path change; the caller has refreshed the edit-transform cache
    // before and adds to the change counter after.
    virtual void onPathChanged() = 0;
    // changeCounter + 1 (atomic).
    virtual void IncrementChangeCounter() = 0;

    // Drains the main-thread task queue.
    virtual void onTick() = 0;

    // Starts an update task when the change counter moved and no update runs.
    virtual void Update() = 0;
    // Whether updateTask is empty or has finished. Asked repeatedly while on_sync waits on the
    // main thread (which runs the blocking main-thread tasks meanwhile).
    virtual bool IsUpdateTaskFinished() const = 0;

    // The session operations on the context's sender: an error text, empty on success (the fence
    // pair, the metadata), or the render state text.
    virtual std::string SendFencePair() = 0;
    virtual std::string RequestRenderState() = 0;
    virtual void SetMetadata(const std::string& text) = 0;
    virtual std::string SendMetadata(const std::string& text) = 0;
};
