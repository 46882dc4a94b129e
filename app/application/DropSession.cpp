/*
 * Tracks one drag as a small state machine: Enter records the source, Drop turns an offering drag
 * into a fetch, and DataArrived asks for the finish, with the state kept until End so that the
 * caller can still read it for its reply.
 */
#include "app/application/DropSession.h"

void DropSession::End()
{
    source_ = 0;
    version_ = 0;
    dropTime_ = 0;
    offersUriList_ = false;
    fetching_ = false;
}

// A new enter replaces a drag whose leave never came (its source died).
void DropSession::Enter(const uint32_t words[5], bool offersUriList)
{
    End();
    if (words[0] == 0)
        return;
    // The top byte is the source's version: 0x05000001 gives 5.
    const uint32_t version = words[1] >> 24;
    source_ = words[0];
    version_ = version < kVersion ? version : kVersion;
    offersUriList_ = offersUriList;
}

DropSession::Step DropSession::Position(const uint32_t words[5])
{
    return FromSource(words) && !fetching_ ? Step::kSendStatus : Step::kNothing;
}

void DropSession::Leave(const uint32_t words[5])
{
    // A leave during the fetch is ignored, because the finish still needs the source.
    if (FromSource(words) && !fetching_)
        End();
}

DropSession::Step DropSession::Drop(const uint32_t words[5])
{
    if (!FromSource(words) || fetching_)
        return Step::kNothing;
    if (!offersUriList_)
        return Step::kSendFinished;
    // Before version 1 the drop carried no time stamp.
    dropTime_ = version_ >= 1 ? words[2] : 0;
    fetching_ = true;
    return Step::kFetchData;
}

DropSession::Step DropSession::DataArrived()
{
    return fetching_ ? Step::kSendFinished : Step::kNothing;
}
