#pragma once
// Process-wide pools of scene objects. Objects are handed out in shared handles whose deleter
// (ms::releaser) clears the object and puts it back, so snapshots that are built and dropped over
// and over reuse their objects and the storage those keep.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ms {

namespace detail {

// The operation that brings a released object back to its construction state: `clear` for the
// entity, asset and scene families, `reset` for the small records that name theirs so.
template <class T>
inline void resetPooled(T& obj)
{
    if constexpr (requires { obj.clear(); })
        obj.clear();
    else
        obj.reset();
}

// The bytes of storage a cleared object keeps for its next use, for classes that say (a mesh's
// cleared arrays); 0 for the others.
template <class T>
inline size_t retainedBytes(const T& obj)
{
    if constexpr (requires { obj.retainedBytes(); })
        return obj.retainedBytes();
    else
        return 0;
}

} // namespace detail

// The free list of one class T. Last in, first out: the object released most recently is the
// next one handed out. Created by the first Pool::instance call for T; at process exit its
// teardown deletes the free objects.
//
// What a pool keeps is capped, so that a burst of releases (a large snapshot dropped, a run of
// mesh copies) does not hold its memory for the rest of the process: at most kMaxFree objects,
// and at most kMaxRetainedBytes of the storage their cleared state keeps. A released object that
// would pass either limit is deleted instead of kept.
template <class T>
class Pool {
public:
    static constexpr size_t kMaxFree = 1024;
    static constexpr size_t kMaxRetainedBytes = size_t(64) << 20;

    static Pool& instance()
    {
        static Pool pool;
        return pool;
    }

    // True once the pool's teardown has run. Its storage is gone then; releases that come later
    // (holders with static storage destroyed after the pool) free their object directly.
    static bool tornDown() { return s_torn_down.load(std::memory_order_acquire); }

    // Takes the most recently pushed object, or constructs a new one when none is free. A reused
    // object is exactly as the releaser left it.
    T* pop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty())
            return new T();
        Free last = m_free.back();
        m_free.pop_back();
        m_retained -= last.bytes;
        return last.obj;
    }

    // Appends a cleared object to the free list, or deletes it when the list is at its limits.
    void push(T* obj)
    {
        const size_t bytes = detail::retainedBytes(*obj);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_free.size() < kMaxFree && bytes <= kMaxRetainedBytes - m_retained) {
                m_free.push_back({obj, bytes});
                m_retained += bytes;
                return;
            }
        }
        delete obj; // outside the lock: a destructor may release objects of other pools
    }

    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const Free& entry : m_free)
                delete entry.obj;
            m_free.clear();
            m_retained = 0;
        }
        s_torn_down.store(true, std::memory_order_release);
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

private:
    Pool() = default;

    struct Free {
        T* obj;
        size_t bytes; // detail::retainedBytes when it was pushed
    };

    std::vector<Free> m_free;
    size_t m_retained = 0; // sum of the free objects' bytes
    std::mutex m_mutex;
    // Constant-initialised and trivially destructible, so it stays readable after the pool object
    // itself has been destroyed.
    static inline std::atomic<bool> s_torn_down{false};
};

// Deleter of every shared handle to a pooled T: clears the object outside the pool's lock (a clear
// may release objects of other pools) and returns it to T's pool.
template <class T>
struct releaser {
    void operator()(T* obj) const
    {
        if (!obj)
            return;
        if (Pool<T>::tornDown()) {
            delete obj;
            return;
        }
        detail::resetPooled(*obj);
        Pool<T>::instance().push(obj);
    }
};

// A pooled T in a shared handle with T's releaser. If the handle cannot be built, the object goes
// back to the pool and the failure propagates.
template <class T>
inline std::shared_ptr<T> makePooled()
{
    if (Pool<T>::tornDown())
        return std::shared_ptr<T>(new T(), releaser<T>());
    // shared_ptr hands the object to the deleter itself when its control block cannot be allocated.
    return std::shared_ptr<T>(Pool<T>::instance().pop(), releaser<T>());
}

} // namespace ms
