/*
 * Checks the lifetime rules of intrusive reference counting, for RefCounted with its virtual hooks
 * and for the plain RefCountedRecord base. Objects start with no strong reference and one weak
 * reference, which stands for the strong side as a whole. The last strong release destroys the
 * object and gives up that weak reference; the memory goes when the weak count runs out. Test
 * types write each stage into an event log, so the tests compare order as well as counts, and the
 * threaded tests check that racing releases still free once.
 */
#include "core/object/RefCounted.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Records the order of hook, destructor and free in one log string.
struct Events {
    std::string log;
    int frees = 0;
};

// The free functions are static and receive only the storage, after the object is gone, so they
// cannot use a member to find the log. The fixture sets this before each test body and clears it
// afterwards.
Events* g_events = nullptr;

class Traced : public RefCounted {
public:
    explicit Traced(Events* events) : events_(events) {}
    // Logs through the member pointer, so the Events object must outlive the traced one.
    ~Traced() override { events_->log += "destroy;"; }

    // Replaces the normal free, so it has to return the memory itself besides logging.
    static void CountingDeallocator(void* storage)
    {
        g_events->log += "free;";
        g_events->frees++;
        ::operator delete(storage);
    }

protected:
    void OnLastRelease() override { events_->log += "hook;"; }
    Deallocator GetDeallocator() const override { return &CountingDeallocator; }

private:
    Events* events_;
};

class RefCountedTest : public ::testing::Test {
protected:
    void SetUp() override { g_events = &events; }
    // Refs local to a test body are gone by now, so their frees still found the log.
    void TearDown() override { g_events = nullptr; }
    Events events;
};

TEST_F(RefCountedTest, CreatedWithStrongZeroAndWeakOne)
{
    Ref<Traced> ref(new Traced(&events));
    EXPECT_EQ(RefCounted::StrongCount(ref.Get()), 1);
    EXPECT_EQ(RefCounted::WeakCount(ref.Get()), 1);
    // A raw new leaves the strong count at 0; nothing owns the object yet.
    Traced* raw = new Traced(&events);
    EXPECT_EQ(RefCounted::StrongCount(raw), 0);
    EXPECT_EQ(RefCounted::WeakCount(raw), 1);
    // Takes the first strong reference so that the object is destroyed at the end of the test
    // instead of leaking.
    Ref<Traced> owner(raw);
}

TEST_F(RefCountedTest, LastStrongReleaseRunsHookDestructorThenFrees)
{
    Ref<Traced> ref(new Traced(&events));
    ref.Reset();
    EXPECT_EQ(events.log, "hook;destroy;free;");
    EXPECT_FALSE(ref);
}

TEST_F(RefCountedTest, WeakReferenceKeepsTheMemoryAfterDestruction)
{
    Ref<Traced> ref(new Traced(&events));
    // A raw pointer keeps the address usable once the Ref is empty.
    RefCounted* weak = ref.Get();
    RefCounted::AddWeakRef(weak);
    // One for the strong side and one just added.
    EXPECT_EQ(RefCounted::WeakCount(weak), 2);

    ref.Reset();
    EXPECT_EQ(events.log, "hook;destroy;");
    // The destructor has run, yet the counts may still be read because the remaining weak
    // reference holds the memory.
    EXPECT_EQ(RefCounted::StrongCount(weak), 0);
    EXPECT_EQ(RefCounted::WeakCount(weak), 1);

    RefCounted::ReleaseWeakRef(weak);
    EXPECT_EQ(events.log, "hook;destroy;free;");
}

TEST_F(RefCountedTest, WeakReleaseOfALiveObjectFreesNothing)
{
    Ref<Traced> ref(new Traced(&events));
    RefCounted::AddWeakRef(ref.Get());
    RefCounted::ReleaseWeakRef(ref.Get());
    EXPECT_EQ(events.log, "");
    EXPECT_EQ(RefCounted::WeakCount(ref.Get()), 1);
}

TEST_F(RefCountedTest, AssignSamePointerChangesNoCount)
{
    Ref<Traced> ref(new Traced(&events));
    // Releasing before adding would take the count from 1 to 0 and destroy the object being
    // assigned.
    ref.Assign(ref.Get());
    ref = ref;
    EXPECT_EQ(RefCounted::StrongCount(ref.Get()), 1);
    EXPECT_EQ(events.log, "");
}

TEST_F(RefCountedTest, AssignNullReleasesTheOldObject)
{
    Ref<Traced> ref(new Traced(&events));
    ref.Assign(nullptr);
    EXPECT_EQ(events.frees, 1);
    EXPECT_FALSE(ref);
}

TEST_F(RefCountedTest, CopiesShareOneObjectAndMovesTransferTheirReference)
{
    Ref<Traced> a(new Traced(&events));
    Ref<Traced> b = a;
    EXPECT_EQ(RefCounted::StrongCount(a.Get()), 2);
    Ref<Traced> c = std::move(b);
    EXPECT_FALSE(b);
    // The move hands over b's reference, so the count stays at 2 with a and c as the owners.
    EXPECT_EQ(RefCounted::StrongCount(a.Get()), 2);
    // Both sides already hold the same object: a gives up its own reference and takes over c's,
    // which brings 2 down to 1.
    a = std::move(c);
    EXPECT_EQ(RefCounted::StrongCount(a.Get()), 1);
    Ref<Traced> other(new Traced(&events));
    other = a;
    // The single free is the object that other held before; the shared one gained a reference.
    EXPECT_EQ(events.frees, 1);
    EXPECT_EQ(RefCounted::StrongCount(a.Get()), 2);
}

// A list node owned only through its predecessor.
class Node : public RefCounted {
public:
    Ref<Node> next;
};

TEST_F(RefCountedTest, AssignKeepsAnObjectOwnedOnlyByTheOldOne)
{
    Ref<Node> head(new Node);
    head->next = new Node;
    Node* second = head->next.Get();
    // Releasing the old head destroys its next member, which drops a reference to the second node.
    // The new reference must be taken before that, or the count would reach 0 and head would point
    // to freed memory.
    head = head->next.Get();                         // the old head owned the new one
    EXPECT_EQ(head.Get(), second);
    EXPECT_EQ(RefCounted::StrongCount(second), 1);
}

TEST_F(RefCountedTest, ReleaseRangeSkipsNulls)
{
    Ref<Traced> refs[3];
    refs[0] = new Traced(&events);
    refs[2] = new Traced(&events);
    // The middle slot was never filled. The call also empties the slots, so the array's own
    // destructors have nothing left to release.
    ReleaseRange(refs, 3);
    EXPECT_EQ(events.frees, 2);
    EXPECT_FALSE(refs[0]);
    EXPECT_FALSE(refs[2]);
}

TEST_F(RefCountedTest, ConcurrentOwnersDestroyExactlyOnce)
{
    constexpr int kThreads = 4, kRounds = 5000;
    Ref<Traced> shared(new Traced(&events));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < kRounds; ++i) {
                // Each round is one add and one release; a lost update would leave the count away
                // from 1 or destroy the object early.
                Ref<Traced> copy = shared;
            }
        });
    // The joins must come before the count is read and before shared goes out of scope, since the
    // threads use it by reference.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(RefCounted::StrongCount(shared.Get()), 1);
    shared.Reset();
    EXPECT_EQ(events.log, "hook;destroy;free;");
}

// Strong and weak releases of the same objects race on two threads: each
// object must be freed exactly once, by whichever side came last.
class FreeCounted : public RefCounted {
public:
    static void Count(void* storage)
    {
        // Either thread may perform a free, so the counter has to be atomic.
        AtomicIncrement(&frees);
        ::operator delete(storage);
    }
    static inline volatile int32_t frees = 0;

protected:
    Deallocator GetDeallocator() const override { return &Count; }
};

TEST(RefCountedRace, StrongAndWeakReleaseFreeOnce)
{
    constexpr int kObjects = 4000;
    std::vector<FreeCounted*> objects(kObjects);
    for (FreeCounted*& object : objects) {
        object = new FreeCounted;
        // Each object now has one strong reference and a weak count of 2, so neither thread alone
        // can bring it to the free.
        object->AddRef();
        RefCounted::AddWeakRef(object);
    }
    // Cleared before the threads start, as the counter is static and outlives a run of the test.
    FreeCounted::frees = 0;
    std::thread strongSide([&] { for (FreeCounted* object : objects) object->Release(); });
    std::thread weakSide([&] { for (FreeCounted* object : objects) RefCounted::ReleaseWeakRef(object); });
    strongSide.join();
    weakSide.join();
    EXPECT_EQ(FreeCounted::frees, kObjects);
}

// A plain record with a class-specific operator delete to observe the free.
struct ObservedRecord : RefCountedRecord<ObservedRecord> {
    explicit ObservedRecord(Events* events) : events(events) {}
    ~ObservedRecord() { events->log += "destroy;"; }
    // The record has no virtual deallocator, so its free is observed by the operator delete of the
    // class. It uses the global log because the destructor has already run.
    static void operator delete(void* storage)
    {
        g_events->log += "free;";
        ::operator delete(storage);
    }
    Events* events;
};

// Pins the size of the counting base, so an addition that grows it stops the build.
static_assert(sizeof(RefCountedRecord<ObservedRecord>) == 8);

TEST_F(RefCountedTest, RecordStartsAtStrongZeroWeakOne)
{
    ObservedRecord* record = new ObservedRecord(&events);
    EXPECT_EQ(ObservedRecord::StrongCount(record), 0);
    EXPECT_EQ(ObservedRecord::WeakCount(record), 1);
    // The base lies at the start of the record, so both addresses are the same.
    EXPECT_EQ(static_cast<void*>(static_cast<RefCountedRecord<ObservedRecord>*>(record)), static_cast<void*>(record));
    Ref<ObservedRecord> owner(record);
    EXPECT_EQ(ObservedRecord::StrongCount(record), 1);
}

TEST_F(RefCountedTest, RecordDestroyedAtLastStrongReleaseAndFreedAfterLastWeak)
{
    // Without an extra weak reference the free follows the destructor at once; with one it waits
    // for the weak release.
    struct Case {
        bool extraWeak;
        const char* afterStrong;
        const char* afterWeak;
    };
    const Case cases[] = {
        {false, "destroy;free;", "destroy;free;"},
        {true, "destroy;", "destroy;free;"},
    };
    for (const Case& c : cases) {
        events.log.clear();
        Ref<ObservedRecord> a(new ObservedRecord(&events));
        Ref<ObservedRecord> b = a;
        ObservedRecord* record = a.Get();
        if (c.extraWeak)
            ObservedRecord::AddWeakRef(record);
        a.Reset();
        // The second owner still holds the record after the first lets go.
        EXPECT_EQ(events.log, "") << c.extraWeak;
        b.Reset();
        EXPECT_EQ(events.log, c.afterStrong) << c.extraWeak;
        // The record may be touched only in this case; otherwise its memory is already freed.
        if (c.extraWeak) {
            EXPECT_EQ(ObservedRecord::StrongCount(record), 0);
            ObservedRecord::ReleaseWeakRef(record);
        }
        EXPECT_EQ(events.log, c.afterWeak) << c.extraWeak;
    }
}

}  // namespace
