#pragma once
// DropSession: the drop target's side of the XDND protocol (version 5), as
// logic over the five 32-bit words of each client message, which another
// program sends. One drag at a time: messages of any other source window
// are ignored, as are positions and drops before an enter.
//
//   Enter     words: source, (version << 24) | (1 when more than 3 types)
//             - the caller tells whether text/uri-list is offered
//   Position  words: source, 0, (x << 16) | y, time, action  -> answer a status
//   Leave     words: source                                  -> the drag ends
//   Drop      words: source, 0, time                         -> fetch the data, or finish refusing
//   the data arrived (or could not be read)                  -> finish
#include <cstdint>

class DropSession {
public:
    static constexpr uint32_t kVersion = 5;

    enum class Step {
        kNothing,
        kSendStatus,                                 // XdndStatus with Accepting()
        kFetchData,                                  // convert XdndSelection to text/uri-list at DropTime()
        kSendFinished,                               // XdndFinished with Accepted(); the drag is over
    };

    void Enter(const uint32_t words[5], bool offersUriList);
    Step Position(const uint32_t words[5]);
    void Leave(const uint32_t words[5]);
    Step Drop(const uint32_t words[5]);
    Step DataArrived();                              // after kFetchData
    void End();                                      // after sending XdndFinished

    bool IsActive() const { return source_ != 0; }
    uint32_t Source() const { return source_; }      // the drag source's window, 0 without a drag
    uint32_t Version() const { return version_; }    // the smaller of both sides' versions
    bool Accepting() const { return offersUriList_; }
    uint32_t DropTime() const { return dropTime_; }
    bool IsFetching() const { return fetching_; }
    static bool MoreThanThreeTypes(const uint32_t words[5]) { return (words[1] & 1u) != 0; }

private:
    bool FromSource(const uint32_t words[5]) const { return source_ != 0 && words[0] == source_; }

    uint32_t source_ = 0;
    uint32_t version_ = 0;
    uint32_t dropTime_ = 0;
    bool offersUriList_ = false;
    bool fetching_ = false;
};
