#include "scene/Pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include "scene/Mesh.h"
#include "scene/PropertyInfo.h"
#include "scene/Transform.h"

namespace {

// Pooled test types of their own, so each test sees a pool that nothing else touched.
struct Counted {
    int value = 0;
    int clears = 0;
    void clear()
    {
        value = 0;
        ++clears;
    }
};

struct ResetOnly {
    int value = 0;
    void reset() { value = 0; }
};

struct ForThreads {
    void clear() {}
};

struct ForTeardown {
    int value = 1;
    void clear() { value = 0; }
};

// Counts its live objects, so that a test sees which released ones the pool deleted; `keeps` is
// what its cleared state reports keeping. One type per test, so each sees a pool of its own.
template <int kTest>
struct Tracked {
    static inline int alive = 0;
    size_t keeps = 0;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
    void clear() {}
    size_t retainedBytes() const { return keeps; }
};

TEST(Pool, KeepsAtMostItsLimitOfFreeObjects)
{
    using T = Tracked<0>;
    constexpr size_t kLimit = ms::Pool<T>::kMaxFree;
    std::vector<std::shared_ptr<T>> handles;
    for (size_t i = 0; i < kLimit + 10; ++i)
        handles.push_back(ms::makePooled<T>());
    handles.clear();
    EXPECT_EQ(T::alive, int(kLimit));
    for (size_t i = 0; i < kLimit + 10; ++i)
        handles.push_back(ms::makePooled<T>());
    EXPECT_EQ(T::alive, int(kLimit + 10)); // the kept ones came back, 10 were made anew
}

TEST(Pool, KeepsAtMostItsLimitOfRetainedBytes)
{
    using T = Tracked<1>;
    constexpr size_t kBudget = ms::Pool<T>::kMaxRetainedBytes;
    std::vector<std::shared_ptr<T>> handles;
    for (int i = 0; i < 5; ++i) {
        handles.push_back(ms::makePooled<T>());
        handles.back()->keeps = kBudget / 4 + 1;
    }
    handles.clear();
    EXPECT_EQ(T::alive, 3);

    // Taking one out makes room for it again; an object over the whole budget is never kept.
    auto again = ms::makePooled<T>();
    EXPECT_EQ(again->keeps, kBudget / 4 + 1);
    again.reset();
    EXPECT_EQ(T::alive, 3);
    auto huge = ms::makePooled<T>();
    auto other = ms::makePooled<T>();
    huge->keeps = kBudget + 1;
    other->keeps = 0;
    huge.reset();
    other.reset();
    EXPECT_EQ(T::alive, 2);
}

TEST(Pool, ReleasedMeshKeepingTooMuchStorageIsNotReused)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    // Submeshes keep their storage through clear; this mesh's would pass the pool's byte limit.
    mesh->submeshes.reserve(ms::Pool<ms::Mesh>::kMaxRetainedBytes / sizeof(ms::SubmeshData) + 1);
    mesh->points.resize(1000);
    mesh.reset();
    auto next = ms::makePooled<ms::Mesh>();
    EXPECT_LT(next->retainedBytes(), ms::Pool<ms::Mesh>::kMaxRetainedBytes);
}

TEST(Pool, ReleasedObjectsAreReusedLastInFirstOut)
{
    auto a = ms::makePooled<Counted>();
    auto b = ms::makePooled<Counted>();
    Counted* first = a.get();
    Counted* second = b.get();
    EXPECT_NE(first, second);
    a->value = 5;
    a.reset();
    b.reset();
    auto c = ms::makePooled<Counted>();
    EXPECT_EQ(c.get(), second);
    auto d = ms::makePooled<Counted>();
    EXPECT_EQ(d.get(), first);
    EXPECT_EQ(d->value, 0);
    EXPECT_EQ(d->clears, 1);
    auto e = ms::makePooled<Counted>();
    EXPECT_NE(e.get(), first);
    EXPECT_NE(e.get(), second);
}

TEST(Pool, RecordsWithoutClearAreReset)
{
    auto a = ms::makePooled<ResetOnly>();
    a->value = 3;
    ResetOnly* p = a.get();
    a.reset();
    auto b = ms::makePooled<ResetOnly>();
    EXPECT_EQ(b.get(), p);
    EXPECT_EQ(b->value, 0);
}

TEST(Pool, ReleasingNullDoesNothing)
{
    ms::releaser<Counted>()(nullptr);
    std::shared_ptr<Counted> empty(nullptr, ms::releaser<Counted>());
    empty.reset();
}

TEST(Pool, ReleasedEntityComesBackCleared)
{
    auto mesh = ms::makePooled<ms::Mesh>();
    ms::Mesh* p = mesh.get();
    mesh->path = "/a/b";
    mesh->id = 7;
    mesh->host_id = 8;
    mesh->entity_flags = ms::EntityFlags::constant;
    mesh->points = {{1, 2, 3}};
    mesh->position = {1, 2, 3};
    mesh->data_flags = 0;
    mesh.reset();

    auto again = ms::makePooled<ms::Mesh>();
    ASSERT_EQ(again.get(), p);
    EXPECT_TRUE(again->path.empty());
    EXPECT_EQ(again->id, -1);
    EXPECT_EQ(again->host_id, -1);
    EXPECT_EQ(again->entity_flags, 0u);
    EXPECT_TRUE(again->points.empty());
    EXPECT_EQ(again->data_flags, ms::TransformFlags::defaults);
    EXPECT_EQ(again->position, ms::Transform::unsetFloat3());
}

TEST(Pool, ReleasedPropertyInfoIsResetBeforeReuse)
{
    auto info = ms::PropertyInfo::create();
    ms::PropertyInfo* p = info.get();
    info->name = "DCC_CONFIG";
    info->text1 = "t1";
    info->sub_type = 3;
    info->value1 = 9;
    info->setBytes("config", 6);
    info.reset();

    auto again = ms::PropertyInfo::create();
    ASSERT_EQ(again.get(), p);
    EXPECT_TRUE(again->name.empty());
    EXPECT_TRUE(again->text1.empty());
    EXPECT_EQ(again->type, 0);
    EXPECT_EQ(again->sub_type, 0);
    EXPECT_EQ(again->value1, 0u);
    EXPECT_TRUE(again->data.empty());
}

TEST(Pool, ObjectsReleasedOnManyThreadsEndUpOnceEachInTheFreeList)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kPerThread; ++i) {
                auto a = ms::makePooled<ForThreads>();
                auto b = ms::makePooled<ForThreads>();
            }
        });
    }
    for (auto& t : threads)
        t.join();

    // Drain the pool: every object in it must be distinct, and no more than were ever live.
    std::vector<std::shared_ptr<ForThreads>> drained;
    std::set<ForThreads*> seen;
    for (int i = 0; i < 2 * kThreads + 1; ++i) {
        drained.push_back(ms::makePooled<ForThreads>());
        EXPECT_TRUE(seen.insert(drained.back().get()).second);
    }
}

TEST(PoolDeathTest, ReleaseAfterPoolTeardownDoesNotTouchTheDestroyedPool)
{
    // The holder is a static created before the pool, so it is destroyed after the pool's
    // teardown at exit; its release must not push into the destroyed free list (AddressSanitizer
    // reports that as use after free and the exit code changes).
    EXPECT_EXIT(
        {
            static std::shared_ptr<ForTeardown> holder;
            holder = ms::makePooled<ForTeardown>();
            auto spare = ms::makePooled<ForTeardown>(); // leaves one object in the free list
            spare.reset();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
