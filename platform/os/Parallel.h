#pragma once
// The task scheduler's parallel loops, over oneTBB. Nothing else in the code creates thread pools.
// Both loops return when every iteration has finished; a single iteration runs on the calling
// thread. Exceptions thrown by an iteration propagate to the caller.
#include <cstddef>
#include <iterator>
#include <memory>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>

namespace os {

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
    tbb::parallel_for(first, last, [&fn](Index i) { fn(i); });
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
    tbb::parallel_for_each(begin, end, [&fn](auto& element) { fn(element); });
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
