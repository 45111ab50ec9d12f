#pragma once
// The task scheduler's parallel loops, over oneTBB. Nothing else in the code creates thread pools.
// Both loops return when every iteration has finished; a single iteration runs on the calling
// thread. Exceptions thrown by an iteration propagate to the caller.
#include <cstddef>
#include <iterator>
#include <memory>

#ifdef MESHFERRY_TSAN_BUILD
#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#endif

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>

namespace os {

#ifdef MESHFERRY_TSAN_BUILD
namespace detail {
// ThreadSanitizer cannot see oneTBB's hand-over of work (it happens in the uninstrumented library),
// so its builds run the loops on threads of their own: the iterations still run concurrently and
// stay checked, with every hand-over visible.
template <class Index, class Fn>
void threadedFor(Index first, Index last, Fn& fn)
{
    // Thread t takes every count-th index from first + t: no shared counter orders the
    // iterations, so a race between two of them is not hidden by one.
    const size_t n = size_t(last - first);
    const size_t count = std::min<size_t>(std::max(2u, std::thread::hardware_concurrency()), n);
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&](size_t t) {
        for (size_t k = t; k < n; k += count) {
            try {
                fn(Index(first + Index(k)));
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < count; ++t)
        threads.emplace_back(work, t);
    work(0);
    for (auto& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace detail
#endif

// Calls fn(i) for every i in [first, last).
template <class Index, class Fn>
void parallelFor(Index first, Index last, Fn&& fn)
{
    if (!(first < last))
        return;
    if (last - first == 1) {
        fn(first);
        return;
    }
#ifdef MESHFERRY_TSAN_BUILD
    detail::threadedFor(first, last, fn);
#else
    tbb::parallel_for(first, last, [&fn](Index i) { fn(i); });
#endif
}

// Calls fn(element) for every element of [begin, end).
template <class Iterator, class Fn>
void parallelForEach(Iterator begin, Iterator end, Fn&& fn)
{
    auto n = std::distance(begin, end);
    if (n <= 0)
        return;
    if (n == 1) {
        fn(*begin);
        return;
    }
#ifdef MESHFERRY_TSAN_BUILD
    std::vector<decltype(&*begin)> elements;
    for (Iterator it = begin; it != end; ++it)
        elements.push_back(&*it);
    auto one = [&](size_t i) { fn(*elements[i]); };
    detail::threadedFor(size_t(0), elements.size(), one);
#else
    tbb::parallel_for_each(begin, end, [&fn](auto& element) { fn(element); });
#endif
}

template <class Container, class Fn>
void parallelForEach(Container& container, Fn&& fn)
{
    parallelForEach(std::begin(container), std::end(container), std::forward<Fn>(fn));
}

// Limits the parallel loops to `threads` threads while it lives (benchmarks compare thread counts).
class ParallelismLimit {
public:
    explicit ParallelismLimit(size_t threads)
        : m_control(
              std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads))
    {}

private:
    std::unique_ptr<tbb::global_control> m_control;
};

} // namespace os
