/*
 * Drives a DropSession through drag-and-drop message sequences and checks which step it asks for
 * after each message. A table of cases feeds RunDropMessage, which builds the message words and
 * turns an enum value into the matching call. Calls that return no step count as kNothing, so
 * messages and expected steps pair up one to one. Each table case starts with a fresh session,
 * while the second test keeps one session across several Enter calls to check the agreed version,
 * the source and the drop time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/application/DropSession.h"

namespace {

enum class DropMessage { kEnter, kEnterUris, kPosition, kLeave, kDrop, kData, kEnd };

struct DropStepCase {
    const char* name;
    std::vector<DropMessage> messages;                 // all from source 7 unless stranger
    std::vector<DropSession::Step> steps;              // one per message (enter and leave: kNothing)
    bool stranger = false;                             // the last message comes from window 9
};

DropSession::Step RunDropMessage(DropSession& session, DropMessage message, uint32_t source)
{
    // Word 0 is the source window and the top byte of word 1 the version, here 5. Enter, Position,
    // Leave and Drop all get the same words; DataArrived and End take none, so a source can't be
    // checked for them.
    const uint32_t words[5] = {source, 5u << 24, 1234, 0, 0};
    switch (message) {
    case DropMessage::kEnter: session.Enter(words, false); return DropSession::Step::kNothing;
    case DropMessage::kEnterUris: session.Enter(words, true); return DropSession::Step::kNothing;
    case DropMessage::kPosition: return session.Position(words);
    case DropMessage::kLeave: session.Leave(words); return DropSession::Step::kNothing;
    case DropMessage::kDrop: return session.Drop(words);
    case DropMessage::kData: return session.DataArrived();
    case DropMessage::kEnd: session.End(); return DropSession::Step::kNothing;
    }
    return DropSession::Step::kNothing;
}

}  // namespace

TEST(DropSessionTest, MessagesGiveTheProtocolSteps)
{
    using M = DropMessage;
    using S = DropSession::Step;
    // A session entered without a URI list skips the fetch: its drop goes straight to
    // kSendFinished. With one, the drop asks for the data and kSendFinished waits for DataArrived.
    // While that fetch is pending, further drops and positions give kNothing.
    const DropStepCase cases[] = {
        {"accepted drop", {M::kEnterUris, M::kPosition, M::kDrop, M::kData}, {S::kNothing, S::kSendStatus, S::kFetchData, S::kSendFinished}},
        {"refused drop", {M::kEnter, M::kPosition, M::kDrop}, {S::kNothing, S::kSendStatus, S::kSendFinished}},
        {"nothing before enter", {M::kPosition, M::kDrop, M::kData}, {S::kNothing, S::kNothing, S::kNothing}},
        {"leave ends it", {M::kEnterUris, M::kLeave, M::kPosition, M::kDrop}, {S::kNothing, S::kNothing, S::kNothing, S::kNothing}},
        {"second drop while fetching", {M::kEnterUris, M::kDrop, M::kDrop, M::kPosition}, {S::kNothing, S::kFetchData, S::kNothing, S::kNothing}},
        {"ended", {M::kEnterUris, M::kDrop, M::kData, M::kEnd, M::kData, M::kDrop}, {S::kNothing, S::kFetchData, S::kSendFinished, S::kNothing, S::kNothing, S::kNothing}},
        {"stranger's position", {M::kEnterUris, M::kPosition}, {S::kNothing, S::kNothing}, true},
        {"stranger's drop", {M::kEnterUris, M::kDrop}, {S::kNothing, S::kNothing}, true},
    };
    for (const DropStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        DropSession session;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            const bool last = i + 1 == c.messages.size();
            // steps is indexed by message without a bounds check, so a new case needs as many
            // steps as messages.
            EXPECT_EQ(RunDropMessage(session, c.messages[i], c.stranger && last ? 9u : 7u), c.steps[i]) << i;
        }
    }
}

TEST(DropSessionTest, VersionTimeAndSource)
{
    DropSession session;
    // The source offers version 9 in the top byte, above kVersion, so the session settles on its
    // own.
    const uint32_t newer[5] = {7, 9u << 24, 0, 0, 0};
    session.Enter(newer, true);
    EXPECT_EQ(session.Version(), DropSession::kVersion);       // the smaller of both
    EXPECT_EQ(session.Source(), 7u);
    const uint32_t drop[5] = {7, 0, 4321, 0, 0};
    EXPECT_EQ(session.Drop(drop), DropSession::Step::kFetchData);
    EXPECT_EQ(session.DropTime(), 4321u);

    const uint32_t old[5] = {8, 0, 0, 0, 0};                    // version 0: the drop has no time
    // No End comes in between: a new Enter replaces the session whose fetch is still pending, so
    // the source changes to 8 and IsFetching goes back to false.
    session.Enter(old, true);
    EXPECT_EQ(session.Source(), 8u);
    EXPECT_FALSE(session.IsFetching());
    const uint32_t oldDrop[5] = {8, 0, 4321, 0, 0};
    EXPECT_EQ(session.Drop(oldDrop), DropSession::Step::kFetchData);
    EXPECT_EQ(session.DropTime(), 0u);

    // A zero source leaves no active session, even though one was fetching just before.
    const uint32_t none[5] = {0, 5u << 24, 0, 0, 0};
    session.Enter(none, true);
    EXPECT_FALSE(session.IsActive());
    // The lowest bit of word 1 flags the longer type list; it shares the word with the version in
    // the top byte.
    const uint32_t more[5] = {7, (5u << 24) | 1u, 0, 0, 0};
    EXPECT_TRUE(DropSession::MoreThanThreeTypes(more));
    EXPECT_FALSE(DropSession::MoreThanThreeTypes(newer));
}
