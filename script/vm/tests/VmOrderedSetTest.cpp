// Ordered sets: the red-black tree inside a dynamic array of set_entry
// elements, through the __da_ natives, checked against std::multiset with
// every red-black rule after every step.
#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/compiler/CompilerBits.h"
#include "script/vm/VmOrderedSet.h"
#include "script/vm/VmSlots.h"
#include "script/vm/tests/VmArrayTestSupport.h"
#include "script/vm/tests/VmBuiltinTestSupport.h"

namespace {

using namespace VmNativeOp;

// Four link words of 4 bytes each come before the key; the tag follows at byte 20.
constexpr int32_t kKeyOffset = 16;

// Drives the array natives on one set_ and inspects the result in two ways: through the natives
// themselves, and through a VmSetTree laid over the same memory. Nodes are named by their index in
// the array. Index 0 is the header, real nodes start at 1, and a negative index means no node.
class VmOrderedSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // struct entry : set_entry { int key; int tag; } with a __cmp on key.
        entry_ = rig_.stubs.AddType(DataType::KindStruct, 24, 4);
        entry_->aggregateFlags = QualSetEntry;
        // The two element addresses arrive in sp[2] and sp[3], and the result goes to sp[4].
        // Combining two comparisons gives -1, 0 or 1 (for 3 and 5: 0 - 1 = -1) and cannot overflow
        // as a subtraction of the keys could.
        entry_->cmpFunction = rig_.stubs.NewStub([](VmStack* stack) {
            const int32_t a = VmSlot::Read<int32_t>(VmPointer<uint8_t>(stack->sp[2]) + kKeyOffset);
            const int32_t b = VmSlot::Read<int32_t>(VmPointer<uint8_t>(stack->sp[3]) + kKeyOffset);
            stack->sp[4] = uint32_t((a > b) - (a < b));
        });
    }

    // An element argument: the link words (ignored by insertion), key, tag.
    static std::vector<uint32_t> Element(int32_t key, int32_t tag = 0)
    {
        return {7, 7, 7, 1, uint32_t(key), uint32_t(tag)};
    }
    // The address is worked out from set_.items on each call, so an index stays usable even if an
    // insertion moves the block.
    int32_t Key(int32_t node) const { return VmSlot::Read<int32_t>(set_.items + 24 * node + kKeyOffset); }
    int32_t Tag(int32_t node) const { return VmSlot::Read<int32_t>(set_.items + 24 * node + kKeyOffset + 4); }
    int32_t IntCall(NativeFunction native, const std::vector<uint32_t>& args)
    {
        return int32_t(rig_.Call(native, &set_, entry_, args, 1)[0]);
    }
    int32_t Begin() { return int32_t(rig_.Call(DaBegin, &set_, entry_, {}, 1)[0]); }
    int32_t Succ(int32_t node) { return IntCall(DaSucc, {uint32_t(node)}); }
    int32_t Pred(int32_t node) { return IntCall(DaPred, {uint32_t(node)}); }

    // Keys in order through begin and succ, checked backwards through pred.
    std::vector<int32_t> WalkKeys()
    {
        std::vector<int32_t> keys;
        std::vector<int32_t> nodes;
        // A sound tree ends the walk with a negative index. The size bound stops it after count +
        // 1 keys if the links form a cycle, and the surplus keys then make the comparison fail.
        for (int32_t node = Begin(); node >= 0 && keys.size() <= size_t(set_.count); node = Succ(node)) {
            keys.push_back(Key(node));
            nodes.push_back(node);
        }
        for (size_t i = 1; i < nodes.size(); ++i)
            EXPECT_EQ(Pred(nodes[i]), nodes[i - 1]);
        if (!nodes.empty()) {
            EXPECT_EQ(Pred(nodes.front()), -1);
        }
        return keys;
    }

    // The red-black rules and the links; the black height of a subtree, -1 when broken.
    int32_t CheckSubtree(const VmSetTree& tree, int32_t node, int32_t parent, int32_t& reached)
    {
        // An absent child counts as black height 1.
        if (node < 0)
            return 1;
        ++reached;
        // Rejects the header as a child, an index past the end and a wrong parent link. The limit
        // on reached ends the recursion when the links run in a circle.
        if (node < 1 || node >= set_.count || tree.Parent(node) != parent || reached > set_.count)
            return -1;
        if (tree.Color(node) == VmSetTree::kRed &&
            (tree.Color(tree.Left(node)) == VmSetTree::kRed || tree.Color(tree.Right(node)) == VmSetTree::kRed))
            return -1;
        const int32_t left = CheckSubtree(tree, tree.Left(node), node, reached);
        const int32_t right = CheckSubtree(tree, tree.Right(node), node, reached);
        // Testing left alone for -1 is enough: if only the right side is broken, the two heights
        // differ.
        if (left < 0 || left != right)
            return -1;
        // A black root with two red leaves: each leaf returns 1, and the root returns 1 + 1 = 2.
        return left + (tree.Color(node) == VmSetTree::kBlack ? 1 : 0);
    }

    void CheckAgainst(const std::multiset<int32_t>& reference, const std::string& step)
    {
        // An empty set has no header either, so there is no tree to look at and the function
        // returns early.
        if (reference.empty()) {
            ASSERT_EQ(set_.count, 0) << step;
            return;
        }
        ASSERT_EQ(set_.count, int32_t(reference.size()) + 1) << step;
        VmElements elements(entry_, &rig_.stubs.Context());
        VmElementComparator cmp(entry_, &rig_.stubs.Context());
        VmSetTree tree(set_, elements, cmp);
        ASSERT_GE(tree.Root(), 1) << step;                         // the header's root link
        ASSERT_EQ(tree.Color(tree.Root()), VmSetTree::kBlack) << step;
        int32_t reached = 0;
        ASSERT_GT(CheckSubtree(tree, tree.Root(), -1, reached), 0) << step;
        // Every slot after the header must be reachable from the root, so an erase may not leave a
        // hole or a detached node.
        ASSERT_EQ(reached, set_.count - 1) << step;
        ASSERT_EQ(WalkKeys(), std::vector<int32_t>(reference.begin(), reference.end())) << step;
    }

    VmLeakGuard leaks_;
    VmArrayRig rig_;
    DataType* entry_ = nullptr;
    DynamicArray set_{nullptr, 0, 0};
};

TEST_F(VmOrderedSetTest, ThreeInsertsRotateAndWalkInOrder)
{
    // 3 goes to the left of 5 and 4 to the right of 3, a bent path that takes a double rotation.
    // It makes 4 the root with 3 and 5 as children.
    for (int32_t key : {5, 3, 4})
        rig_.Call(DaPush, &set_, entry_, Element(key));
    EXPECT_EQ(set_.count, 4);                              // the header and three nodes
    const int32_t first = Begin();
    EXPECT_EQ(Key(first), 3);
    EXPECT_EQ(WalkKeys(), (std::vector<int32_t>{3, 4, 5}));
    CheckAgainst({3, 4, 5}, "5 3 4");
    VmElements elements(entry_, &rig_.stubs.Context());
    VmElementComparator cmp(entry_, &rig_.stubs.Context());
    EXPECT_EQ(Key(VmSetTree(set_, elements, cmp).Root()), 4);   // rotated to the root

    std::vector<uint32_t> key4 = Element(4);
    EXPECT_EQ(Key(IntCall(DaFind, key4)), 4);
    EXPECT_EQ(Key(IntCall(DaFindSorted, key4)), 4);
    EXPECT_EQ(IntCall(DaFind, Element(6)), -1);
    EXPECT_EQ(Key(IntCall(DaLowerBound, Element(4))), 4);
    EXPECT_EQ(Key(IntCall(DaUpperBound, Element(4))), 5);
    // No key is greater than 5, so there is no node to return.
    EXPECT_EQ(IntCall(DaUpperBound, Element(5)), -1);
    EXPECT_EQ(Key(IntCall(DaLowerBound, Element(0))), 3);

    // Plain-array operations that a set ignores.
    rig_.Call(DaSort, &set_, entry_, {});
    rig_.Call(DaReverse, &set_, entry_, {});
    rig_.Call(DaResize, &set_, entry_, {9});
    rig_.Call(DaPop, &set_, entry_, {});
    // The arguments are the position, 1, and then the six words of an element with key 9.
    rig_.Call(DaInsert, &set_, entry_, {1, 7, 7, 7, 1, 9, 0});
    CheckAgainst({3, 4, 5}, "ignored operations");
    rig_.Free(set_, entry_);
}

TEST_F(VmOrderedSetTest, UniqueInsertReplacesThePayloadAndErasingTheLastNodeEmptiesTheArray)
{
    EXPECT_EQ(IntCall(DaInsertSorted, Element(8, 1)), 1);
    const int32_t again = IntCall(DaInsertSortedUnique, Element(8, 2));
    // The complement of the node index reports that the key was already there: ~1 is -2, and
    // complementing it again gives node 1.
    EXPECT_EQ(again, ~1);
    EXPECT_EQ(set_.count, 2);
    EXPECT_EQ(Tag(1), 2);                                  // the new payload, in the old node
    rig_.Call(DaPushUnique, &set_, entry_, Element(8, 3));
    EXPECT_EQ(set_.count, 2);
    EXPECT_EQ(Tag(1), 3);
    rig_.Call(DaErase, &set_, entry_, {0});                // the header is no node
    // Index 2 is just past the end, since the count is 2 with the header included.
    rig_.Call(DaErase, &set_, entry_, {2});
    EXPECT_EQ(set_.count, 2);
    // Erasing the only node removes the header too, so the count goes from 2 to 0 rather than to
    // 1.
    rig_.Call(DaEraseUnordered, &set_, entry_, {1});
    EXPECT_EQ(set_.count, 0);
    EXPECT_EQ(Begin(), -1);
    EXPECT_EQ(IntCall(DaFind, Element(8)), -1);
    EXPECT_EQ(Succ(1), -1);
    rig_.Free(set_, entry_);
}

TEST_F(VmOrderedSetTest, RandomInsertsAndErasesAgainstStdMultiset)
{
    // The fixed seed gives the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 random(20261214);
    std::multiset<int32_t> reference;
    for (int32_t step = 0; step < 3000; ++step) {
        // Of ten values, four insert, two insert uniquely, three erase and one searches; an erase
        // drawn on an empty set becomes a search. With only 64 keys, duplicates are frequent.
        const uint32_t choice = random() % 10;
        const int32_t key = int32_t(random() % 64);
        std::string what;
        if (choice < 4) {
            what = "insert " + std::to_string(key);
            const int32_t node = IntCall(DaInsertSorted, Element(key, step));
            ASSERT_GE(node, 1) << what;
            ASSERT_EQ(Key(node), key);
            reference.insert(key);
        } else if (choice < 6) {
            what = "insert unique " + std::to_string(key);
            const bool present = reference.count(key) != 0;
            const int32_t node = IntCall(DaInsertSortedUnique, Element(key, step));
            ASSERT_EQ(node < 0, present) << what;
            if (!present)
                reference.insert(key);
        } else if (choice < 9 && set_.count > 1) {
            const int32_t node = 1 + int32_t(random() % uint32_t(set_.count - 1));
            // Read before the erase, because afterwards the index may be out of range or name
            // another node.
            const int32_t erased = Key(node);
            what = "erase node " + std::to_string(node) + " key " + std::to_string(erased);
            rig_.Call(choice == 8 ? DaEraseUnordered : DaErase, &set_, entry_, {uint32_t(node)});
            // Erasing by iterator removes one element; erasing by key would remove all its
            // duplicates from the reference.
            reference.erase(reference.find(erased));
        } else {
            what = "search " + std::to_string(key);
            const auto lower = reference.lower_bound(key);
            const auto upper = reference.upper_bound(key);
            const int32_t lowerNode = IntCall(DaLowerBound, Element(key));
            const int32_t upperNode = IntCall(DaUpperBound, Element(key));
            const int32_t found = IntCall(DaFind, Element(key));
            ASSERT_EQ(lowerNode < 0, lower == reference.end()) << what;
            ASSERT_EQ(upperNode < 0, upper == reference.end()) << what;
            if (lowerNode >= 0) {
                ASSERT_EQ(Key(lowerNode), *lower) << what;
            }
            if (upperNode >= 0) {
                ASSERT_EQ(Key(upperNode), *upper) << what;
            }
            // With duplicates, any matching node is a valid answer, so only its key is compared.
            ASSERT_EQ(found >= 0, reference.count(key) != 0) << what;
            if (found >= 0) {
                ASSERT_EQ(Key(found), key);
            }
        }
        CheckAgainst(reference, what);
        // A fatal assertion inside CheckAgainst returns from that helper only, so the test has to
        // stop itself.
        if (HasFatalFailure())
            return;
    }
    // Drain from the middle: every erase keeps the rules until the array is empty.
    while (set_.count > 1) {
        const int32_t node = set_.count / 2 > 0 ? set_.count / 2 : 1;
        const int32_t erased = Key(node);
        rig_.Call(DaErase, &set_, entry_, {uint32_t(node)});
        reference.erase(reference.find(erased));
        CheckAgainst(reference, "drain " + std::to_string(erased));
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(set_.count, 0);
    rig_.Free(set_, entry_);
}

// Links damaged by a script (an element assigned from a reference carries
// its links along) give wrong answers, never reads outside the array or an
// endless walk.
TEST_F(VmOrderedSetTest, DamagedLinksStayInsideTheArray)
{
    for (int32_t key = 0; key < 10; ++key)
        rig_.Call(DaPush, &set_, entry_, Element(key));
    // Each element is six words, so word w of node n is at 6 * n + w. The pointer is used only
    // before the next push, which may move the block.
    auto* words = reinterpret_cast<int32_t*>(set_.items);
    words[6 * 3 + 1] = 3;                                  // node 3 is its own left child
    words[6 * 5 + 2] = 1000;                               // node 5 points past the end
    words[6 * 7 + 0] = -50;
    // The answers are ignored: the calls only have to return. Keys 10 and 11 lie above all stored
    // keys.
    for (int32_t key = 0; key < 12; ++key) {
        IntCall(DaFind, Element(key));
        IntCall(DaLowerBound, Element(key));
        IntCall(DaUpperBound, Element(key));
    }
    // Covers the header at index 0 and the two indices past the last node as well.
    for (int32_t node = 0; node < set_.count + 2; ++node) {
        Succ(node);
        Pred(node);
    }
    Begin();
    // Insertion and erasure also have to end on damaged links, including erasing two of the
    // damaged nodes themselves.
    rig_.Call(DaPush, &set_, entry_, Element(4));
    rig_.Call(DaErase, &set_, entry_, {3});
    rig_.Call(DaErase, &set_, entry_, {5});
    rig_.Free(set_, entry_);
}

}  // namespace
