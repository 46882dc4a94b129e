#pragma once
// What the widget tests share: Core running (widget type names are Names),
// the core's deferred-call delegates bound to a plain queue as the converter
// binds them, widgets that count their destruction or report a minimum size,
// and the heap's live bytes (core/tests/LiveBytes.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "app/gui/Widget.h"
#include "core/system/Core.h"
#include "core/tests/LiveBytes.h"

// Posted calls wait here until Drain runs them; calls posted while draining
// wait for the next Drain.
struct PlainCallQueue {
    std::vector<DeferredCall> calls;

    void Push(const DeferredCall& call) { calls.push_back(call); }
    void Drain()
    {
        std::vector<DeferredCall> running;
        running.swap(calls);
        for (const DeferredCall& call : running)
            call.Invoke();
    }
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        PostDeferredCall.BindMethod(&queue_, &PlainCallQueue::Push);
        RunDeferredCalls.BindMethod(&queue_, &PlainCallQueue::Drain);
    }
    void TearDown() override
    {
        queue_.calls.clear();
        PostDeferredCall.Reset();
        RunDeferredCalls.Reset();
        Core::Shutdown();
    }

    PlainCallQueue queue_;
};

// Counts the destructions of its kind into a counter the test owns.
class CountedWidget : public Widget {
public:
    explicit CountedWidget(int* destroyed) : destroyed_(destroyed) {}
    ~CountedWidget() override { ++*destroyed_; }

private:
    int* destroyed_;
};

// A widget with a given minimum size, for the layouts' size-0 rule.
class SizedWidget : public Widget {
public:
    SizedWidget(int32_t minWidth, int32_t minHeight) : min_(0, 0, minWidth, minHeight) {}
    void GetMinSize(Rect& out) override { out = min_; }

private:
    Rect min_;
};
