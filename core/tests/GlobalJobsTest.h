#pragma once

#include <gtest/gtest.h>

#include "core/threads/JobSystem.h"
#include "core/threads/ParallelFor.h"

// The global job system with four workers and parallel-for's context, as the
// core sets them up, for tests that run parallel loops without the rest of
// the core.
class GlobalJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        JobSystem::CreateGlobal();
        JobSystem::Global()->Start(4);
        ParallelForContext::CreateGlobal();
    }
    void TearDown() override
    {
        ParallelForContext::DestroyGlobal();
        JobSystem::DestroyGlobal();
    }
};
