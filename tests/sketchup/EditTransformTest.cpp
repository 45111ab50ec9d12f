/*
 * Checks how the edit transform cache undoes the host's move of open contexts into model
 * coordinates. UpdateEditTransCache stores the path's ids and one transform per depth;
 * GetCorrectionTransForEntity uses them to turn a reported transform back into one relative to the
 * parent definition. The cache outlives a single test, so the fixture resets it before and after.
 * When the cache lags behind an open context, the main thread refreshes it directly, while workers
 * queue a task and depend on the main thread to run it.
 */
#include "tests/sketchup/ReaderTestSupport.h"

#include "sketchup/EditTransform.h"

#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace reader_test;
using std::chrono::steady_clock;

// The result is dereferenced unchecked, so t must be invertible. The transforms passed here are
// products of rotations and translations, which have an inverse.
SUTransformation inverseOf(const SUTransformation& t) { return *su::inverse(t); }

// A group G in the root holds an instance I of D; D holds an instance J of E. Opening G and then
// I puts D's contents into model coordinates.
class EditTransform : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        ResetEditTransCache();
        d = model->addDefinition({.name = "D"});
        e = model->addDefinition({.name = "E"});
        model->addFace(model->entitiesOf(e), {.outer = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}});
        j = model->addInstance(model->entitiesOf(d), e, {.transform = tj});
        g = SUGroupToComponentInstance(model->addGroup(root(), {.transform = tg}));
        g_definition = model->definitionOf(entityOf(g));
        i = model->addInstance(model->entitiesOf(g_definition), d, {.transform = ti});
    }
    void TearDown() override
    {
        ResetEditTransCache();
        ReaderTest::TearDown();
    }

    // Opens G, then G and I, refreshing the cache at each step as on_path_changed does.
    void openBothContexts()
    {
        model->setActivePath({g});
        UpdateEditTransCache(model.ref());
        model->setActivePath({g, i});
        UpdateEditTransCache(model.ref());
    }

    // The own argument is the definition the instance shows, and parent is the definition that
    // contains it. An empty parent stands for the root.
    SUTransformation correctionOf(SUComponentInstanceRef instance, SUComponentDefinitionRef own,
                                  SUComponentDefinitionRef parent)
    {
        return GetCorrectionTransForEntity(entityOf(instance), model.ref(), own, parent);
    }

    // Each transform mixes a rotation with a translation, so a wrong multiplication order or a
    // missing inverse gives a visibly different matrix.
    const SUTransformation tg = su::multiply(su::translation(100, 0, 0), su::rotation({0, 0, 1}, 0.7));
    const SUTransformation ti = su::multiply(su::translation(0, 20, 5), su::rotation({1, 0, 0}, 0.3));
    const SUTransformation tj = su::multiply(su::translation(3, 0, 0), su::rotation({0, 1, 0}, 1.1));
    const SUTransformation w0 = tg;
    const SUTransformation w1 = su::multiply(tg, ti);
    SUComponentDefinitionRef d{}, e{}, g_definition{};
    SUComponentInstanceRef g{}, i{}, j{};
};

TEST_F(EditTransform, WithoutAnOpenContextTheLocalTransformStands)
{
    EXPECT_TRUE(nearTransform(correctionOf(j, e, d), tj));
    EXPECT_TRUE(nearTransform(correctionOf(i, d, g_definition), ti));
    // An empty entity asks for the correction of a definition's own geometry; with no context open
    // there is nothing to undo.
    EXPECT_TRUE(nearTransform(GetCorrectionTransForEntity({}, model.ref(), {}, d), su::identity()));
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(EditTransform, NestedContextGivesBackTheTrueTransforms)
{
    openBothContexts();
    // The host reports J moved into model coordinates and I as the identity.
    ASSERT_TRUE(nearTransform(GetLocalTransform(entityOf(j)), su::multiply(w1, tj)));
    ASSERT_TRUE(nearTransform(GetLocalTransform(entityOf(i)), su::identity()));

    // The correction is inverse(parent's transform) * reported * own definition's transform,
    // leaving out a factor whose definition is not on the path. For J it is inverse(w1) * (w1 *
    // tj) = tj, as E is not open.
    EXPECT_TRUE(nearTransform(correctionOf(j, e, d), tj));
    // Both definitions are on the path here: inverse(w0) * identity * w1 = inverse(tg) * tg * ti =
    // ti.
    EXPECT_TRUE(nearTransform(correctionOf(i, d, g_definition), ti));
    // G lies in the root: only its own definition is on the path.
    EXPECT_TRUE(nearTransform(correctionOf(g, g_definition, {}), tg));
    // Definition meshes: the geometry of an open definition is moved back; others stay.
    EXPECT_TRUE(nearTransform(GetCorrectionTransForEntity({}, model.ref(), {}, d), inverseOf(w1)));
    EXPECT_TRUE(nearTransform(GetCorrectionTransForEntity({}, model.ref(), {}, e), su::identity()));
    EXPECT_TRUE(debug.lines().empty());
}

// Without the host's move the same formula applies to the true transforms.
TEST_F(EditTransform, CorrectionFormulaWithoutTheHostsMove)
{
    openBothContexts();
    // The reported transforms are now ti and tj themselves, so the results are not the true
    // transforms. They show each factor and its side of the product, which the round trip above
    // could hide.
    model->setEditContextInModelCoordinates(false);
    EXPECT_TRUE(
        nearTransform(correctionOf(i, d, g_definition), su::multiply(su::multiply(inverseOf(w0), ti), w1)));
    EXPECT_TRUE(nearTransform(correctionOf(j, e, d), su::multiply(inverseOf(w1), tj)));
}

TEST_F(EditTransform, CacheKeepsOuterDepthsAndDropsLeftOnes)
{
    openBothContexts();
    EditTransCache cache = GetEditTransCache();
    // The three lists share one index, the depth, and run from the outermost context to the
    // innermost.
    EXPECT_EQ(cache.instance_ids, (std::vector<int32_t>{idOf(g), idOf(i)}));
    EXPECT_EQ(cache.definition_ids, (std::vector<int32_t>{idOf(g_definition), idOf(d)}));
    ASSERT_EQ(cache.edit_transforms.size(), 2u);
    EXPECT_TRUE(nearTransform(cache.edit_transforms[0], w0));
    EXPECT_TRUE(nearTransform(cache.edit_transforms[1], w1));

    model->setActivePath({g});
    // A value that differs from w0 shows that going back to G reads its transform again instead of
    // keeping the old entry.
    const SUTransformation moved = su::translation(1, 2, 3);
    model->setEditTransform(moved);
    UpdateEditTransCache(model.ref());
    cache = GetEditTransCache();
    EXPECT_EQ(cache.instance_ids, (std::vector<int32_t>{idOf(g)}));
    ASSERT_EQ(cache.edit_transforms.size(), 1u);
    EXPECT_TRUE(nearTransform(cache.edit_transforms[0], moved));

    // Opening two depths at once records only the innermost one.
    model->setActivePath({});
    UpdateEditTransCache(model.ref());
    EXPECT_TRUE(GetEditTransCache().edit_transforms.empty());
    model->setActivePath({g, i});
    UpdateEditTransCache(model.ref());
    cache = GetEditTransCache();
    ASSERT_EQ(cache.edit_transforms.size(), 2u);
    // G was not innermost at any update since the cache was emptied, so its depth holds the
    // identity as a filler. A correction that needs depth 0 would be off in this state.
    EXPECT_TRUE(nearTransform(cache.edit_transforms[0], su::identity()));
    EXPECT_TRUE(nearTransform(cache.edit_transforms[1], w1));

    ResetEditTransCache();
    cache = GetEditTransCache();
    EXPECT_TRUE(cache.instance_ids.empty() && cache.definition_ids.empty() && cache.edit_transforms.empty());
}

TEST_F(EditTransform, ReadsRubysEditTransform)
{
    model->setActivePath({g});
    const SUTransformation moved = su::multiply(su::translation(7, 8, 9), su::scaling(2, 2, 2));
    model->setEditTransform(moved);
    // Starting from the identity means a read that leaves the argument untouched fails the
    // comparison.
    SUTransformation read = su::identity();
    ReadEditTransform(read);
    EXPECT_TRUE(nearTransform(read, moved));
}

// After reset_edit_trans_cache the cache is behind an open context. On the main thread the
// correction refreshes it at once. Without active-path calls the cache has no ids then, which
// means no context: the reported transform stands.
TEST_F(EditTransform, CorrectionOnTheMainThreadAfterAResetRefreshesAtOnce)
{
    openBothContexts();
    // The path stays open in the model, so only the cache is out of date.
    ResetEditTransCache();
    const auto start = steady_clock::now();
    const SUTransformation corrected = correctionOf(j, e, d);
    // Queued tasks run on the main thread, so waiting here for one would hold up the very thread
    // that has to run it. The bound catches such a wait.
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
    if (SU_HAS_ACTIVE_PATH) {
        EXPECT_TRUE(nearTransform(corrected, tj));
        // One line comes from the first lookup, which fails on the empty cache. The second lookup,
        // after the refresh, succeeds and logs nothing.
        EXPECT_EQ(debug.lines(),
                  std::vector<std::string>{"[OrvaConverter Log] LocalTransformManager: Failed in "
                                           "GetCorrectionTransForEntity(" +
                                           std::to_string(idOf(j)) + ")InDefinition(" +
                                           std::to_string(idOf(d)) + ")\n"});
        // Both depths are filled in one update, so depth 0 holds only the identity. J's correction
        // uses just D's entry at depth 1 and still comes out as tj.
        EXPECT_EQ(GetEditTransCache().edit_transforms.size(), 2u);
    } else {
        EXPECT_TRUE(nearTransform(corrected, su::multiply(w1, tj)));
        EXPECT_TRUE(debug.lines().empty());
    }
    EXPECT_EQ(MainThreadTaskCount(), 0u);
}

// A refresh that fails on the main thread is not waited for: the uncorrected transform at once.
TEST_F(EditTransform, FailedRefreshOnTheMainThreadGivesTheReportedTransform)
{
    if (!SU_HAS_ACTIVE_PATH)
        GTEST_SKIP() << "without active-path calls a reset cache means no open context";
    openBothContexts();
    ResetEditTransCache();
    // The alias keeps the working method under another name, so that it can be put back after the
    // raising one has replaced it.
    ruby("class Sketchup::Model; alias_method :mf_saved_edit_transform, :edit_transform; "
         "def edit_transform; raise IOError, 'no edit transform'; end; end");
    // The destructor puts the method back however the test ends; otherwise later tests in this
    // process would run into the raising one.
    struct Restore {
        ~Restore()
        {
            su::embedded::eval(
                "class Sketchup::Model; alias_method :edit_transform, :mf_saved_edit_transform; end");
        }
    } restore;
    EXPECT_TRUE(nearTransform(correctionOf(j, e, d), su::multiply(w1, tj)));
    const std::string failed =
        "[OrvaConverter Log] LocalTransformManager: Failed in GetCorrectionTransForEntity(" +
        std::to_string(idOf(j)) + ")InDefinition(" + std::to_string(idOf(d)) + ")\n";
    // The order shows the steps: the first lookup fails, the refresh raises, the second lookup
    // fails, and the timeout line closes the attempt although no time was spent waiting.
    EXPECT_EQ(debug.lines(),
              (std::vector<std::string>{
                  failed,
                  "[OrvaConverter Log] Ruby exception in main-thread task: IOError: no edit "
                  "transform\n",
                  failed, "[OrvaConverter Log] Wait UpdateEditTransCache : Timeout error!\n"}));
    EXPECT_TRUE(GetEditTransCache().edit_transforms.empty());
}

// From workers, the refresh is queued once as a blocking task that the main thread runs while it
// waits for them.
TEST_F(EditTransform, CorrectionFromWorkersAfterAResetIsRefreshedByTheWaitingMainThread)
{
    openBothContexts();
    ResetEditTransCache();
    const auto start = steady_clock::now();
    std::vector<std::future<SUTransformation>> workers;
    // The async policy forces real threads. A deferred call would run inside get() on the main
    // thread and would not test the queue.
    for (int k = 0; k < 4; ++k)
        workers.push_back(std::async(std::launch::async, [this] { return correctionOf(j, e, d); }));
    if (SU_HAS_ACTIVE_PATH) {
        waitUntilQueued(1);
        // The main thread runs no tasks while it sleeps, which gives the other workers time to ask
        // for a refresh too. The count must still be 1, since they share the queued task.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(MainThreadTaskCount(), 1u);
    }
    // Calling get() straight away would block the thread the workers are waiting for. This wait
    // runs queued tasks and polls the futures with a zero timeout until all four are ready.
    WaitOnMainThread([&] {
        for (auto& w : workers)
            if (w.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
        return true;
    });
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
    for (auto& w : workers)
        EXPECT_TRUE(nearTransform(w.get(), SU_HAS_ACTIVE_PATH ? tj : su::multiply(w1, tj)));
    EXPECT_EQ(MainThreadTaskCount(), 0u);
}

TEST_F(EditTransform, ActivePathFromAnyThread)
{
    SUInstancePathRef path{};
    // No open context is reported as missing data and is not logged as a failure.
    EXPECT_EQ(GetActivePath(model.ref(), &path), SU_ERROR_NO_DATA);
    EXPECT_TRUE(debug.lines().empty());
    model->setActivePath({g, i});
    ASSERT_EQ(GetActivePath(model.ref(), &path), SU_ERROR_NONE);
    size_t depth = 0;
    SUInstancePathGetFullDepth(path, &depth);
    ASSERT_EQ(depth, 2u);
    SUComponentInstanceRef inner{};
    // Depths count from zero, so 1 is the second instance of the path.
    SUInstancePathGetInstanceAtDepth(path, 1, &inner);
    EXPECT_TRUE(SUAreEqual(inner, i));
    // The caller owns the path it was given and has to release it.
    SUInstancePathRelease(&path);

    auto worker = std::async(std::launch::async, [this] {
        SUInstancePathRef p{};
        SUResult result = GetActivePath(model.ref(), &p);
        SUInstancePathRelease(&p);
        return result;
    });
    // The main thread goes on serving tasks during this wait, so a call the worker hands over to
    // it can finish.
    WaitOnMainThreadFor(worker);
    EXPECT_EQ(worker.get(), SU_ERROR_NONE);
}

} // namespace
