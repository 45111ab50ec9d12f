/*
 * Checks that creating a mutex by a known name returns the existing handle, and that creations are
 * counted per name, also across threads. Names and counts outlive the returned values, so each
 * test uses names of its own.
 */
#include "platform/os/NamedMutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(NamedMutex, ANameIsKeptAndOpenedAgainWithTheSameHandle)
{
    EXPECT_EQ(os::namedMutexCreations(u"NamedMutexTest first"), 0u);
    os::NamedMutex first = os::createNamedMutex(u"NamedMutexTest first");
    EXPECT_NE(first.handle, nullptr);
    EXPECT_FALSE(first.alreadyExisted);
    os::NamedMutex again = os::createNamedMutex(u"NamedMutexTest first");
    EXPECT_TRUE(again.alreadyExisted);
    EXPECT_EQ(again.handle, first.handle);
    // The count covers calls, not distinct mutexes: one handle, two creations.
    EXPECT_EQ(os::namedMutexCreations(u"NamedMutexTest first"), 2u);
}

TEST(NamedMutex, NamesAreComparedExactly)
{
    os::NamedMutex a = os::createNamedMutex(u"NamedMutexTest \u00e9");
    // Differs from the first name only in the case of the last letter.
    os::NamedMutex b = os::createNamedMutex(u"NamedMutexTest \u00c9");
    EXPECT_FALSE(b.alreadyExisted);
    EXPECT_NE(a.handle, b.handle);
    // A common beginning of used names does not count as a name.
    EXPECT_EQ(os::namedMutexCreations(u"NamedMutexTest"), 0u);
}

TEST(NamedMutex, ConcurrentCreationsCountEveryCall)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Odd i goes to the shared name: 4 threads * 50 = 200. Even i goes to the name for the
            // thread's parity: 2 threads * 50 = 100 each.
            for (int i = 0; i < 100; ++i)
                os::createNamedMutex(i % 2 ? u"NamedMutexTest shared"
                                           : (t % 2 ? u"NamedMutexTest odd" : u"NamedMutexTest even"));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(os::namedMutexCreations(u"NamedMutexTest shared"), 200u);
    EXPECT_EQ(os::namedMutexCreations(u"NamedMutexTest odd"), 100u);
    EXPECT_EQ(os::namedMutexCreations(u"NamedMutexTest even"), 100u);
}

} // namespace
