// Which context a thread gets: the entry of the module's list at its
// job-system worker index, and none where the list has no entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "script/module/ScriptModule.h"

class ScriptThreadContextTest : public ::testing::Test {
protected:
    void SetUp() override { Core::Init(nullptr); }
    void TearDown() override
    {
        ScriptModule::Destroy();
        Core::Shutdown();
    }

    // "main", then "worker1" .. "worker<n - 1>".
    static void FillContexts(ScriptModule* module, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            Ref<ScriptContext> context(new ScriptContext(16));
            char name[16];
            std::snprintf(name, sizeof name, i == 0 ? "main" : "worker%d", int(i));
            context->SetName(String(name));
            module->threadContexts.Add(context);
        }
    }

    // Runs many small chunks and counts the calls whose context is not the
    // one named for their worker (expectNull: those that got one at all).
    static int32_t CountMismatches(const ScriptModule* module, bool expectNullFromWorker4)
    {
        std::atomic<int32_t> mismatches{0};
        auto body = [&](int32_t, int32_t) {
            const int32_t worker = JobSystem::Global()->GetCurrentWorkerIndex();
            const ScriptContext* context = module->GetThreadContext();
            if (worker >= 4) {
                if (!expectNullFromWorker4 || context != nullptr)
                    ++mismatches;
                return;
            }
            char name[16];
            std::snprintf(name, sizeof name, worker == 0 ? "main" : "worker%d", int(worker));
            if (context == nullptr || std::string(context->name.CStr()) != name)
                ++mismatches;
        };
        JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(body), 256, 1);
        return mismatches.load();
    }
};

TEST_F(ScriptThreadContextTest, EachWorkerGetsItsOwnEntryAndNoneBeyondTheList)
{
    JobSystem::Global()->Start(4);
    ScriptModule* module = ScriptModule::Create();
    FillContexts(module, 4);
    EXPECT_EQ(std::string(module->GetThreadContext()->name.CStr()), "main");
    EXPECT_EQ(CountMismatches(module, false), 0);

    JobSystem::Global()->Start(8);    // more workers than contexts
    EXPECT_EQ(CountMismatches(module, true), 0);
}

TEST_F(ScriptThreadContextTest, AModuleWithoutContextsAnswersNull)
{
    ScriptModule* module = ScriptModule::Create();
    EXPECT_EQ(module->GetThreadContext(), nullptr);
}
