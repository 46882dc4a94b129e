/*
 * Checks two decoders that turn raw bytes from outside into text: one message handed over as a
 * byte buffer, and a list of file URIs that becomes paths. Both tests run tables of cases through
 * a single call and compare the result with its length, so a stray NUL or a missing byte shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application/DroppedFiles.h"
#include "app/application/HandOverMessage.h"
#include "core/system/Core.h"

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override { Core::Init(nullptr); }
    void TearDown() override { Core::Shutdown(); }
};

TEST_F(HandOverTest, MessageEndsAtTheReceivedBytesOrTheFirstNul)
{
    const struct {
        std::string bytes;
        bool delivered;
        std::string text;
    } cases[] = {
        {std::string("hello", 5), true, "hello"},          // no NUL: the 5 bytes
        {std::string("ab\0cd", 5), true, "ab"},
        {std::string("open me\0", 8), true, "open me"},
        {std::string("", 0), false, ""},
        {std::string("\0tail", 5), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The old content shows that the output is overwritten even when nothing is delivered:
        // those cases expect it empty.
        String message("stale");
        EXPECT_EQ(DecodeHandOverMessage(reinterpret_cast<const uint8_t*>(c.bytes.data()), int32_t(c.bytes.size()),
                                        message),
                  c.delivered);
        EXPECT_EQ(std::string(message.CStr(), size_t(message.Length())), c.text);
    }
}

TEST_F(HandOverTest, DroppedFileUrisBecomePathsInOrder)
{
    // A line that can't be used is dropped whole and the ones after it still count, so three
    // malformed escapes leave just the fourth path.
    const struct {
        const char* name;
        std::string list;
        std::vector<std::string> paths;
    } cases[] = {
        {"two files, one with a blank", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n", {"/tmp/a b.txt", "/tmp/c.txt"}},
        {"bare line feeds, no last break", "file:///x\nfile://localhost/y", {"/x", "/y"}},
        {"comments and other schemes", "# comment\r\nhttp://host/z\r\nfile:///kept\r\n", {"/kept"}},
        {"other hosts", "file://elsewhere/z\r\nfile://LOCALHOST/w\r\n", {"/w"}},
        {"malformed escapes", "file:///bad%2\r\nfile:///bad%zz\r\nfile:///nul%00\r\nfile:///ok%2F%c3%a9\r\n",
         {"/ok/\xc3\xa9"}},
        {"no path", "file:\r\nfile://\r\nfile:relative\r\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Array<String> paths = ParseDroppedFileList(c.list.data(), int32_t(c.list.size()));
        std::vector<std::string> got;
        for (const String& p : paths)
            got.emplace_back(p.CStr(), size_t(p.Length()));
        EXPECT_EQ(got, c.paths);
    }
}
