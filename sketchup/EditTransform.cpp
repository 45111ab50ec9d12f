/*
 * Keeps a process-wide record of the active path and its edit transforms, and uses it to undo the
 * shift that open editing contexts put on local transforms. A refresh reads the path and the edit
 * transform first and stores them under the mutex afterwards. A correction reads the local
 * transform, tries the arithmetic against the record, and on a depth mismatch has the record
 * refreshed and tries again, directly on the main thread or through a queued task elsewhere. The
 * free functions are mostly thin entry points to that one object; two of them read Ruby
 * themselves.
 */
#include "sketchup/EditTransform.h"

#include "platform/os/DebugOutput.h"
#include "sketchup/MainThread.h"
#include "sketchup/ModelQueries.h"
#include "sketchup/RubyCall.h"
#include "sketchup/RubyScripts.h"
#include "sketchup/SUValues.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr std::chrono::seconds kRefreshWait(30);

// The active path's instance ids and definition ids, outermost first.
struct ActivePathIds {
    // Parallel lists: index i in both is the same level of the path, so they must grow together.
    std::vector<int32_t> instances;
    std::vector<int32_t> definitions;
};

#if SU_HAS_ACTIVE_PATH
// The instances of the model's active path and their definitions, outermost first; `open` is false
// when no context is open.
struct ActivePath {
    bool open = false;
    std::vector<SUComponentInstanceRef> instances;
    std::vector<SUComponentDefinitionRef> definitions;
};

ActivePath readActivePath(SUModelRef model)
{
    ActivePath active;
    SUInstancePathRef path = SU_INVALID;
    SUModelGetActivePath(model, &path);
    // The call's result is not looked at; a handle still invalid after it is what marks that no
    // context is open.
    if (SUIsInvalid(path))
        return active;
    active.open = true;
    size_t depth = 0;
    SUInstancePathGetFullDepth(path, &depth);
    for (size_t i = 0; i < depth; ++i) {
        SUComponentInstanceRef instance = SU_INVALID;
        SUInstancePathGetInstanceAtDepth(path, i, &instance);
        SUComponentDefinitionRef definition = SU_INVALID;
        SUComponentInstanceGetDefinition(instance, &definition);
        active.instances.push_back(instance);
        active.definitions.push_back(definition);
    }
    SUInstancePathRelease(&path);
    return active;
}
#endif

ActivePathIds readActivePathIds(SUModelRef model)
{
    ActivePathIds ids;
#if SU_HAS_ACTIVE_PATH
    const ActivePath active = readActivePath(model);
    for (size_t i = 0; i < active.instances.size(); ++i) {
        ids.instances.push_back(GetEntityId(SUComponentInstanceToEntity(active.instances[i])));
        ids.definitions.push_back(GetEntityId(SUComponentDefinitionToEntity(active.definitions[i])));
    }
#else
    (void)model;
    VALUE path = CallRuby(SketchupActiveModel(), "active_path");
    // Ruby answers nil when nothing is open for editing; the empty lists then give a depth of zero
    // in update.
    if (NIL_P(path))
        return ids;
    const int32_t depth = RubyInt32(CallRuby(path, "size"));
    for (int32_t i = 0; i < depth; ++i) {
        VALUE instance = CallRuby(path, "at", {INT2FIX(i)});
        ids.instances.push_back(RubyInt32(CallRuby(instance, "entityID")));
        ids.definitions.push_back(RubyInt32(CallRuby(CallRuby(instance, "definition"), "entityID")));
    }
#endif
    return ids;
}

class LocalTransformManager {
public:
    static LocalTransformManager& instance()
    {
        // A function-local static is built once, on first use, even when several threads arrive
        // together.
        static LocalTransformManager manager;
        return manager;
    }

    void update(SUModelRef model)
    {
        // Everything is read before the lock is taken: Ruby is never called with it held.
        ActivePathIds ids = readActivePathIds(model);
        const size_t depth = ids.instances.size();
        // Identity is the fallback, because ReadEditTransform leaves its argument alone when Ruby
        // has no usable transform.
        SUTransformation edit = IdentityTransformation();
        if (depth >= 1)
            ReadEditTransform(edit);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_instance_ids = std::move(ids.instances);
            m_definition_ids = std::move(ids.definitions);
            // Ruby reports only the innermost edit transform, so the outer ones must survive from
            // earlier refreshes. Going from depth 1 to depth 3 keeps entry 0, sets entry 1 to
            // identity and gives entry 2 the transform just read; closing everything resizes to 0
            // and empties the list.
            m_edit_transforms.resize(depth, IdentityTransformation());
            if (depth >= 1)
                m_edit_transforms[depth - 1] = edit;
        }
        // Notified after the lock is released, so that a woken waiter can take the mutex at once.
        m_changed.notify_all();
    }

    SUTransformation correct(SUEntityRef entity, SUModelRef model, SUComponentDefinitionRef own,
                             SUComponentDefinitionRef parent)
    {
        const SUTransformation local = GetLocalTransform(entity);
        // Fixed once before the loop, so repeated wake-ups that still find a stale cache do not
        // extend the total wait.
        const auto deadline = std::chrono::steady_clock::now() + kRefreshWait;
        bool refreshed_here = false;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Tried on each pass, which also makes spurious wake-ups harmless: the thread checks
            // the cache again and goes back to waiting.
            if (std::optional<SUTransformation> result = tryCorrect(local, model, own, parent))
                return *result;
            os::debugOutput(
                "[OrvaConverter Log] LocalTransformManager: Failed in GetCorrectionTransForEntity(" +
                std::to_string(GetEntityId(entity)) + ")InDefinition(" +
                std::to_string(GetEntityId(SUComponentDefinitionToEntity(parent))) + ")\n");
            if (IsMainThread()) {
                // Nobody else would run the refresh while this thread waits. One refresh brings the
                // cache to the model's depth; if it could not run, waiting changes nothing.
                if (refreshed_here)
                    break;
                refreshed_here = true;
                // update locks the same non-recursive mutex, so running it with the lock still
                // held would deadlock this thread.
                lock.unlock();
                RunOnMainThread([model] { UpdateEditTransCache(model); });
                lock.lock();
                continue;
            }
            // The flag, read and set under the lock, lets many waiting workers share one queued
            // refresh. The first to arrive queues it and the others only wait; queuedRefresh
            // clears it, after which a worker that still finds the cache behind may queue another.
            if (!m_refresh_queued) {
                m_refresh_queued = true;
                QueueBlockingMainThreadTask([this, model] { queuedRefresh(model); });
            }
            // Waiting gives up the mutex, which the refresh needs to store its result, and takes
            // it back before returning.
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        lock.unlock();
        LogConverter("Wait UpdateEditTransCache : Timeout error!");
        return local;
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The three lists are emptied together so that their sizes keep agreeing. With active-path
        // calls, an open context then differs in depth from the cache and leads to a refresh; on
        // the Ruby route, empty ids read as no open context and corrections return the local
        // transform.
        m_instance_ids.clear();
        m_definition_ids.clear();
        m_edit_transforms.clear();
    }

    EditTransCache snapshot()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {m_instance_ids, m_definition_ids, m_edit_transforms};
    }

private:
    // The refresh a waiting worker queued. However it ends, the waiters are woken, so that a
    // failed refresh is asked for again instead of being waited for until the time-out.
    void queuedRefresh(SUModelRef model)
    {
        // The work sits in a destructor so that it also runs when update throws a RubyError. The
        // flag is cleared before the notification, so a woken waiter can queue the next refresh.
        struct Wake {
            LocalTransformManager& manager;
            ~Wake()
            {
                {
                    std::lock_guard<std::mutex> lock(manager.m_mutex);
                    manager.m_refresh_queued = false;
                }
                manager.m_changed.notify_all();
            }
        } wake{*this};
        update(model);
    }

    // The correction, under the lock; nullopt when the cache is behind the model.
    std::optional<SUTransformation> tryCorrect(const SUTransformation& local, SUModelRef model,
                                               SUComponentDefinitionRef own, SUComponentDefinitionRef parent)
    {
        // Minus one means that the definition is not on the active path and contributes an
        // identity transform.
        int parent_depth = -1, own_depth = -1;
#if SU_HAS_ACTIVE_PATH
        const ActivePath active = readActivePath(model);
        if (!active.open)
            return local;
        // Only the depth is compared here, not the ids: a cache of 1 entry against a path of 2
        // levels asks for a refresh.
        if (m_edit_transforms.size() != active.definitions.size())
            return std::nullopt;
        for (size_t i = 0; i < active.definitions.size(); ++i) {
            const SUComponentDefinitionRef definition = active.definitions[i];
            if (SUIsInvalid(definition))
                continue;
            // The test for a negative depth keeps the first match, so a definition that occurs at
            // several levels is taken at its outermost one.
            if (parent_depth < 0 && SUAreEqual(definition, parent))
                parent_depth = int(i);
            if (own_depth < 0 && SUAreEqual(definition, own))
                own_depth = int(i);
        }
#else
        (void)model;
        if (m_instance_ids.empty())
            return local;
        if (m_instance_ids.size() != m_edit_transforms.size())
            return std::nullopt;
        parent_depth = cachedDepthOf(parent);
        own_depth = cachedDepthOf(own);
#endif
        if (parent_depth < 0 && own_depth < 0)
            return local;
        const SUTransformation a =
            parent_depth < 0 ? IdentityTransformation() : m_edit_transforms[parent_depth];
        const SUTransformation b = own_depth < 0 ? IdentityTransformation() : m_edit_transforms[own_depth];
        SUTransformation inverse_a = IdentityTransformation();
        SUTransformationGetInverse(&a, &inverse_a);
        SUTransformation undone = local, result = local;
        // Worked example with plain translations along x: the parent is open with A = 10, the
        // entity reports 15 and its own definition is not on the path, so B is identity. The
        // inverse of A gives -10 + 15 = 5, the position inside the parent, and multiplying by B
        // leaves it at 5.
        SUTransformationMultiply(&inverse_a, &local, &undone);
        SUTransformationMultiply(&undone, &b, &result);
        return result;
    }

#if !SU_HAS_ACTIVE_PATH
    // The first depth whose cached definition id is the definition's; -1 when none is.
    int cachedDepthOf(SUComponentDefinitionRef definition) const
    {
        if (SUIsInvalid(definition))
            return -1;
        const int32_t id = GetEntityId(SUComponentDefinitionToEntity(definition));
        for (size_t i = 0; i < m_definition_ids.size(); ++i)
            if (m_definition_ids[i] == id)
                return int(i);
        return -1;
    }
#endif

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // These lists are guarded by m_mutex and indexed by depth, outermost level first.
    std::vector<int32_t> m_instance_ids;
    std::vector<int32_t> m_definition_ids;
    std::vector<SUTransformation> m_edit_transforms;
    bool m_refresh_queued = false; // a worker's refresh waits in the main-thread queue
};

} // namespace

void UpdateEditTransCache(SUModelRef model) { LocalTransformManager::instance().update(model); }

SUTransformation GetCorrectionTransForEntity(SUEntityRef entity, SUModelRef model,
                                             SUComponentDefinitionRef own_definition,
                                             SUComponentDefinitionRef parent_definition)
{
    return LocalTransformManager::instance().correct(entity, model, own_definition, parent_definition);
}

void ReadEditTransform(SUTransformation& matrix)
{
    VALUE edit = CallRuby(SketchupActiveModel(), "edit_transform");
    if (NIL_P(edit))
        return;
    VALUE values = CallRuby(edit, "to_a");
    if (RubyInt32(CallRuby(values, "size")) != 16)
        return;
    // Collected in a temporary first, so a Ruby error part-way through the 16 numbers leaves the
    // caller's matrix whole.
    SUTransformation read{};
    for (int i = 0; i < 16; ++i)
        read.values[i] = RubyDouble(CallRuby(values, "at", {INT2FIX(i)}));
    matrix = read;
}

void ResetEditTransCache() { LocalTransformManager::instance().reset(); }

EditTransCache GetEditTransCache() { return LocalTransformManager::instance().snapshot(); }

SUResult GetActivePath(SUModelRef model, SUInstancePathRef* instance_path)
{
#if SU_HAS_ACTIVE_PATH
    return SUModelGetActivePath(model, instance_path);
#else
    if (!instance_path)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    std::string persistent_ids;
    // The lambda writes to a local of this function by reference, which relies on RunOnMainThread
    // returning only after the lambda has run.
    RunOnMainThread([&persistent_ids] {
        VALUE active = CallRuby(SketchupActiveModel(), "active_path");
        if (NIL_P(active))
            return;
        VALUE path =
            CallRuby(RubyConstant(RubyConstant(rb_cObject, "Sketchup"), "InstancePath"), "new", {active});
        persistent_ids = RubyText(CallRuby(path, "persistent_id_path"));
    });
    // The text is still empty when the lambda returned early on nil, which is how a missing
    // context gets out of it.
    if (persistent_ids.empty())
        return SU_ERROR_NO_DATA;
    SUInstancePathRef path = SU_INVALID;
    SUInstancePathCreate(&path);
    SUStringRef text = SU_INVALID;
    SUStringCreateFromUTF8(&text, persistent_ids.c_str());
    const SUResult result = SUModelGetInstancePathByPid(model, text, &path);
    SUStringRelease(&text);
    if (result != SU_ERROR_NONE) {
        // On failure the path is released here and the caller's output stays untouched; ownership
        // passes to the caller only on success.
        SUInstancePathRelease(&path);
        return result;
    }
    *instance_path = path;
    return SU_ERROR_NONE;
#endif
}
