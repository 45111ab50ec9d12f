#pragma once
// Fixture and helpers of the model readers' tests. The same tests build into one binary per SDK
// level; expectations that differ by level test the gates of platform/sketchup/SUApi.h.
#include "platform/sketchup/Model.h"
#include "sketchup/CurrentModel.h"
#include "sketchup/ModelQueries.h"
#include "tests/sketchup/HostTestSupport.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#ifndef MF_EXAMPLE_MODELS
#error "MF_EXAMPLE_MODELS names examples/models"
#endif

namespace reader_test {

inline const std::filesystem::path kSample = std::filesystem::path(MF_EXAMPLE_MODELS) / "sample.json";

template <class Ref>
SUEntityRef entityOf(Ref ref)
{
    return SUEntityRef{ref.ptr};
}

inline int32_t idOf(SUEntityRef entity) { return GetEntityId(entity); }
template <class Ref>
int32_t idOf(Ref ref)
{
    return GetEntityId(entityOf(ref));
}

inline ::testing::AssertionResult nearTransform(const SUTransformation& actual,
                                                const SUTransformation& expected, double eps = 1e-9)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(actual.values[i] - expected.values[i]) < eps)) {
            std::string text;
            for (int k = 0; k < 16; ++k)
                text += std::to_string(actual.values[k]) + (k < 15 ? ", " : "");
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << actual.values[i] << ", expected " << expected.values[i]
                   << " (actual: " << text << ")";
        }
    return ::testing::AssertionSuccess();
}

// The sample model file, read for one test (not CurrentModel, as in an export from a file).
class SampleModel {
public:
    SampleModel() : m_model(su::loadModelFile(kSample)) {}
    ~SampleModel() { m_model.release(); }
    SampleModel(const SampleModel&) = delete;
    SampleModel& operator=(const SampleModel&) = delete;

    SUModelRef ref() const { return m_model.ref(); }
    SUEntityRef byPersistentId(int64_t persistent_id) const
    {
        return m_model.findEntityByPersistentId(persistent_id);
    }

private:
    su::Model m_model;
};

// Each test owns a fresh model, made the application's active model (Ruby's
// Sketchup.active_model) and CurrentModel; both are put back afterwards.
class ReaderTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        m_previous_active = su::Model::active();
        m_previous_current = CurrentModel;
        su::Model::setActive(*model);
        CurrentModel = model.ref();
    }
    void TearDown() override
    {
        HostTest::TearDown();
        CurrentModel = m_previous_current;
        su::Model::setActive(m_previous_active);
    }

    SUEntitiesRef root() { return model->rootEntities(); }

    su::ScopedModel model;
    su::ScopedFailures failures;

private:
    su::Model m_previous_active;
    SUModelRef m_previous_current{};
};

} // namespace reader_test
