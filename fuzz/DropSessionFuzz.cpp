// fuzz-libraries: app
// Fuzz target: what other programs send during a drag and a paste. The
// first part of the input is a sequence of XDND messages (a kind byte, then
// five 32-bit words) run through DropSession; the rest is a clipboard text
// in pieces (a length byte, then that many bytes) gathered by
// ClipboardChunks. Traps when the session fetches without an accepted drag,
// finishes twice, or the gathered text differs from its pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/application/ClipboardChunks.h"
#include "app/application/DropSession.h"

namespace {

void CheckPeerData(bool condition)
{
    if (!condition)
        __builtin_trap();
}

size_t RunDropMessages(const uint8_t* data, size_t size)
{
    DropSession session;
    size_t at = 0;
    while (at + 21 <= size && data[at] != 0xFF) {
        const uint8_t kind = data[at] % 6;
        uint32_t words[5];
        std::memcpy(words, data + at + 1, sizeof(words));
        at += 21;
        switch (kind) {
        case 0: session.Enter(words, (words[2] & 1) != 0); break;
        case 1:
            if (session.Position(words) == DropSession::Step::kSendStatus)
                CheckPeerData(session.IsActive() && !session.IsFetching());
            break;
        case 2: session.Leave(words); break;
        case 3: {
            const DropSession::Step step = session.Drop(words);
            if (step == DropSession::Step::kFetchData)
                CheckPeerData(session.Accepting() && session.IsFetching() && session.Source() == words[0]);
            if (step == DropSession::Step::kSendFinished)
                session.End();
            break;
        }
        case 4:
            if (session.DataArrived() == DropSession::Step::kSendFinished) {
                CheckPeerData(session.IsFetching());
                session.End();
                CheckPeerData(session.DataArrived() == DropSession::Step::kNothing);
            }
            break;
        default: session.End(); break;
        }
        CheckPeerData(session.Version() <= DropSession::kVersion);
        CheckPeerData(!session.IsFetching() || session.IsActive());
    }
    return at + 1;
}

void RunClipboardPieces(const uint8_t* data, size_t size)
{
    ClipboardChunks chunks;
    std::string expected;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        CheckPeerData(chunks.Append(data + at + 1, int32_t(length)));
        expected.append(reinterpret_cast<const char*>(data + at + 1), length);
        at += 1 + length;
    }
    const String text = chunks.Text();
    const size_t nul = expected.find('\0');
    if (nul != std::string::npos)
        expected.resize(nul);
    CheckPeerData(size_t(text.Length()) == expected.size());
    CheckPeerData(std::memcmp(text.CStr(), expected.data(), expected.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const size_t used = RunDropMessages(data, size);
    if (used < size)
        RunClipboardPieces(data + used, size - used);
    return 0;
}
