/*
 * Checks the reference-counted, copy-on-write String through its public interface: what
 * construction allocates, when handles share a block, how blocks grow, when the cached hash is
 * dropped, and how text goes to and from a stream. RefCount, Capacity and the address from CStr
 * are the evidence of sharing and reuse, so many expectations compare pointers and not only text.
 * The stream tests use an in-memory stream that can refuse to seek or write and remembers the
 * largest read asked of it. A helper builds the stored form, a four-byte length followed by the
 * text.
 */
#include "core/text/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/containers/Hash.h"
#include "core/io/Stream.h"
#include "core/text/StringData.h"
#include "core/text/Utf.h"

namespace {

// A stream over a byte string; without seeking it does not know its size, as
// a compressed stream does not.
class BytesStream : public Stream {
public:
    explicit BytesStream(std::string bytes, bool seekable = true, bool writable = false)
        : bytes_(std::move(bytes)), seekable_(seekable), writable_(writable)
    {
    }

    // The end of the data shows as a short transferred count, not as a false result: with 3 bytes
    // left and 10 asked for, the call returns true and transferred is 3, and the next call gives
    // true and 0. A reader has to compare the count with what it asked for.
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // Records the size asked for before it is cut to what is left, so an oversized request
        // shows even when few bytes follow.
        largestRequest_ = std::max(largestRequest_, size);
        transferred = int32_t(std::min<size_t>(size_t(size), bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += size_t(transferred);
        return true;
    }
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        if (!writable_)
            return false;
        // Appends at the end wherever position_ stands and leaves position_ alone.
        bytes_.append(static_cast<const char*>(buffer), size_t(size));
        transferred = size;
        return true;
    }
    uint32_t GetCaps() const override
    {
        return CapOpen | CapRead | (seekable_ ? CapSeek : 0) | (writable_ ? CapWrite : 0);
    }
    bool Seek(int64_t offset, int32_t origin) override
    {
        if (!seekable_)
            return false;
        const int64_t base = origin == FromStart ? 0 : origin == FromCurrent ? int64_t(position_) : int64_t(bytes_.size());
        // The clamp keeps position_ within the data. Read relies on that, since its unsigned
        // bytes_.size() - position_ would wrap for a position past the end.
        position_ = size_t(std::clamp<int64_t>(base + offset, 0, int64_t(bytes_.size())));
        return true;
    }
    int64_t Tell() override { return seekable_ ? int64_t(position_) : -1; }

    const std::string& Bytes() const { return bytes_; }
    size_t Position() const { return position_; }
    int32_t LargestRequest() const { return largestRequest_; }

private:
    std::string bytes_;
    size_t position_ = 0;
    bool seekable_;
    bool writable_;
    int32_t largestRequest_ = 0;
};

// Stores the length in the machine's own byte order and does not compare it with the text, so a
// length of 10 before "abcde" makes a stream that ends too early.
std::string Serialised(int32_t storedLength, const std::string& text)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &storedLength, 4);
    return bytes + text;
}

// Takes the length from the String instead of stopping at a NUL, so embedded NULs take part in
// comparisons.
std::string StdText(const String& s) { return std::string(s.CStr(), size_t(s.Length())); }

// The empty string has no block, so its count is 0 and CachedHash stays 0 even after Hash has
// returned a value.
TEST(String, EmptyStringIsTheNullHandle)
{
    const String empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Length(), 0);
    ASSERT_NE(empty.CStr(), nullptr);
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_EQ(empty.RefCount(), 0);
    EXPECT_EQ(empty.Hash(), 1112301503u);
    EXPECT_EQ(empty.CachedHash(), 0u);
    EXPECT_TRUE(empty.IsUnique());

    BytesStream out("", true, true);
    EXPECT_TRUE(empty.Write(out));
    // An empty string is stored as the length field alone, four zero bytes.
    EXPECT_EQ(out.Bytes(), std::string(4, '\0'));
}

// Tight means a capacity equal to the length in UTF-8 bytes, without the terminating NUL. The five
// units of the longer UTF-16 case become 3 + 2 + 3 = 8 bytes.
TEST(String, ConstructionGivesTightBlocks)
{
    struct Case {
        const char* name;
        String value;
        std::string expected;
    };
    const char* text = "hello world";
    const char16_t wide[] = u"abc";
    const Case cases[] = {
        {"C string", String(text), "hello world"},
        {"byte count", String(text, 5), "hello"},
        {"negative count reads to the NUL", String(text, -1), "hello world"},
        {"range", String(text + 6, text + 11), "world"},
        {"embedded NUL in a byte range", String("a\0b", 3), std::string("a\0b", 3)},
        {"view", String(StringView(text, 4)), "hell"},
        {"ISO 8859-1", String("caf\xE9", nullptr, CodePageIso8859_1), "caf\xC3\xA9"},
        {"code page 0 is the default", String("caf\xC3\xA9", nullptr, CodePageDefault), "caf\xC3\xA9"},
        {"UTF-16", String(u"caf\u00E9\u20AC"), "caf\xC3\xA9\xE2\x82\xAC"},
        {"UTF-16 count", String(u"abc", 2), "ab"},
        {"UTF-16 range", String(wide + 1, wide + 3), "bc"},
    };
    // Bound by reference, because copying a Case would copy its String and raise RefCount to 2.
    for (const Case& c : cases) {
        EXPECT_EQ(StdText(c.value), c.expected) << c.name;
        EXPECT_EQ(c.value.Capacity(), int32_t(c.expected.size())) << c.name;
        EXPECT_EQ(c.value.RefCount(), 1) << c.name;
        EXPECT_EQ(c.value.CStr()[c.value.Length()], 0) << c.name;
    }
}

// A null pointer, an empty text and a count of 0 must not allocate in either character width. The
// RefCount of 0 tells the null handle from a block that holds an empty text.
TEST(String, NothingToHoldGivesTheNullHandle)
{
    const String cases[] = {
        String(static_cast<const char*>(nullptr)),
        String(""),
        String("abc", 0),
        String(static_cast<const char16_t*>(nullptr)),
        String(u""),
        String(u"abc", 0),
    };
    for (const String& s : cases) {
        EXPECT_EQ(s.RefCount(), 0);
        EXPECT_TRUE(s.IsEmpty());
    }
}

TEST(String, AssigningNothingReleasesTheBlock)
{
    // a serves as the witness: its count falls back to 1 whenever b lets go, which shows that b
    // gave up its share and did not empty the block for both.
    const String a("shared");
    String b = a;
    EXPECT_EQ(a.RefCount(), 2);
    b = "";
    EXPECT_EQ(b.RefCount(), 0);
    EXPECT_EQ(a.RefCount(), 1);
    b = a;
    b = static_cast<const char*>(nullptr);
    EXPECT_EQ(a.RefCount(), 1);
    b = a;
    b = u"";
    EXPECT_EQ(b.RefCount(), 0);
    EXPECT_EQ(a.RefCount(), 1);
    b = a;
    b.AssignChar16(0);
    EXPECT_EQ(b.RefCount(), 0);
    // U+20AC takes three bytes in UTF-8, while the unit 0 above counts as nothing to hold.
    b.AssignChar16(0x20AC);
    EXPECT_EQ(StdText(b), "\xE2\x82\xAC");
}

TEST(String, CopiesShareAndWritersCopy)
{
    String a("abc");
    String b = a;
    EXPECT_EQ(a.CStr(), b.CStr());
    EXPECT_EQ(a.RefCount(), 2);
    EXPECT_FALSE(a.IsUnique());

    // b must get a block of its own before the append, or the text of a would change with it.
    b += "d";
    EXPECT_EQ(StdText(a), "abc");
    EXPECT_EQ(StdText(b), "abcd");
    EXPECT_NE(a.CStr(), b.CStr());
    EXPECT_EQ(a.RefCount(), 1);
    EXPECT_EQ(b.RefCount(), 1);

    String c = a;
    // The copy is made although the text does not change, and it is tight, so its capacity is the
    // length 3.
    c.MakeUnique();
    EXPECT_NE(c.CStr(), a.CStr());
    EXPECT_EQ(c.Capacity(), 3);
    EXPECT_EQ(a.RefCount(), 1);

    // Assigning a handle to the block it already holds changes nothing.
    String d = a;
    d = a;
    EXPECT_EQ(a.RefCount(), 2);
    // The move hands over d's reference, so the count stays at 2, for a and moved.
    String moved(std::move(d));
    EXPECT_EQ(a.RefCount(), 2);
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(StdText(moved), "abc");
}

// Four threads take and drop references to one block 2000 times each. With a count that is not
// updated atomically, changes could be lost and the final value would not be the 1 that belongs to
// shared.
TEST(String, SharingAcrossThreadsKeepsTheCount)
{
    const String shared("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i) {
                String copy = shared;
                String other(copy);
                other = copy;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when no other thread can still hold a reference.
    EXPECT_EQ(shared.RefCount(), 1);
}

// The new capacity is the larger of the needed length and the old capacity plus half of it,
// rounded down. The first case gives 10 + 5 = 15 and the third 5 + 2 = 7, but the last gives 8,
// because 2 + 1 = 3 is too small for the text.
TEST(String, GrowthIsAtLeastHalfTheCapacity)
{
    struct Case {
        const char* start;
        const char* appended;
        int32_t capacity;
    };
    const Case cases[] = {
        {"0123456789", "x", 15},
        {"a", "b", 2},
        {"abcde", "f", 7},
        {"ab", "cdefgh", 8},
    };
    for (const Case& c : cases) {
        String s(c.start);
        ASSERT_EQ(s.Capacity(), int32_t(std::strlen(c.start)));
        s += c.appended;
        EXPECT_EQ(s.Capacity(), c.capacity) << c.start << " + " << c.appended;
        EXPECT_EQ(StdText(s), std::string(c.start) + c.appended);
    }
    // A shared block is copied tight first, so growth starts from its length.
    String s("0123456789");
    s += "x";
    String copy = s;
    // The tight copy has capacity 11, and 11 + 5 = 16. Growing from the 15 of the shared block
    // would have given 22.
    copy += "y";
    EXPECT_EQ(copy.Capacity(), 16);
    EXPECT_EQ(s.Capacity(), 15);
    // When the text fits, the block stays.
    const char* before = s.CStr();
    s += "yz";
    EXPECT_EQ(s.CStr(), before);
    EXPECT_EQ(StdText(s), "0123456789xyz");
}

// Refill writes into the handle's own block when the text fits and grows it
// by half when not; a shared block, its own text, or nothing to hold go the
// way of operator=.
TEST(String, RefillKeepsAnOwnBlockThatHoldsTheText)
{
    String s("the oldest line of the scroll-back");
    const char* block = s.CStr();
    // Fills the hash cache, so the check after Refill can show that the old text's value was
    // dropped.
    s.Hash();
    s.Refill("a newer line");
    EXPECT_EQ(s.CStr(), block);
    EXPECT_EQ(StdText(s), "a newer line");
    EXPECT_EQ(s.Capacity(), 34);
    EXPECT_EQ(s.CachedHash(), 0u);
    EXPECT_EQ(s.Hash(), String("a newer line").Hash());
    // The length equals the capacity; the terminator is not part of it, so the block still holds
    // the text.
    s.Refill("exactly thirty-four bytes of text!");
    EXPECT_EQ(s.CStr(), block);
    EXPECT_EQ(s.Length(), 34);

    // 36 bytes do not fit in 34, and 34 + 17 = 51 becomes the new capacity.
    s.Refill("a text longer than thirty-four bytes");
    EXPECT_NE(s.CStr(), block);
    EXPECT_EQ(StdText(s), "a text longer than thirty-four bytes");
    EXPECT_EQ(s.Capacity(), 51);
    // 51 + 25 = 76 is less than the 100 bytes needed, so the text sets the capacity.
    s.Refill(std::string(100, 'x').c_str());
    EXPECT_EQ(s.Capacity(), 100) << "the text when longer than the grown block";
    s.Refill("longer than half as long again as thirty-four bytes...");
    EXPECT_EQ(s.Capacity(), 100);

    String shared = s;
    // The block of 100 would hold the text, but shared uses it too, so s gets a tight block of 5
    // instead.
    s.Refill("short");
    EXPECT_EQ(StdText(shared), "longer than half as long again as thirty-four bytes...");
    EXPECT_EQ(StdText(s), "short");
    EXPECT_EQ(s.Capacity(), 5);
    EXPECT_EQ(shared.RefCount(), 1);

    String own("abcdef");
    // The source lies inside the block being refilled, so its bytes must not be overwritten or
    // released before they are read.
    own.Refill(own.CStr() + 2);
    EXPECT_EQ(StdText(own), "cdef");

    s.Refill("");
    EXPECT_EQ(s.RefCount(), 0);
    s.Refill(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    s.Refill("into the empty string");
    EXPECT_EQ(StdText(s), "into the empty string");
}

TEST(String, InsertingItsOwnTextIsSafe)
{
    String s("abcdef");
    s += "ghijklmnop";      // capacity 16, so the next insert fits in place
    s.Erase(6);
    ASSERT_EQ(s.Capacity(), 16);
    // The gap of 5 at position 3 moves "def", which is also the end of the source, so the source
    // cannot simply be read from where it was. The result is "abc" + "bcdef" + "def", 11 bytes in
    // a capacity of 16.
    s.Insert(s.CStr() + 1, 3);   // "bcdef" overlaps the moved tail
    EXPECT_EQ(StdText(s), "abcbcdefdef");
    String t("xyz");
    // t is tight at 3 and needs 6, so the text to append lies in the very block that growth
    // replaces.
    t += t;
    EXPECT_EQ(StdText(t), "xyzxyz");
    t.Insert(t, 1);
    EXPECT_EQ(StdText(t), "xxyzxyzyzxyz");
}

// A CachedHash of 0 means that no hash is stored. The fixed numbers pin the hash function itself,
// so a change of algorithm fails here.
TEST(String, HashIsCachedAndResetByChanges)
{
    String s("abc");
    EXPECT_EQ(s.CachedHash(), 0u);
    EXPECT_EQ(s.Hash(), 1348398413u);
    EXPECT_EQ(s.CachedHash(), 1348398413u);
    s += "d";
    EXPECT_EQ(s.CachedHash(), 0u);
    EXPECT_EQ(s.Hash(), 144956002u);
    s.InvalidateCache();
    EXPECT_EQ(s.CachedHash(), 0u);
    EXPECT_EQ(String("Engine::Actor").Hash(), 1537754355u);
}

TEST(String, ShrinkToFitMakesTheBlockTight)
{
    String s("abcdefghij");
    s += "k";
    ASSERT_EQ(s.Capacity(), 15);
    s.ShrinkToFit();
    EXPECT_EQ(s.Capacity(), 11);
    EXPECT_EQ(StdText(s), "abcdefghijk");
}

TEST(String, ConvertToCodePage)
{
    String s("a\xC3\xA9");
    s.ConvertToCodePage(CodePageIso8859_1);
    EXPECT_EQ(StdText(s), "a\xE9");
    EXPECT_EQ(s.Length(), 2);
    // The two-byte character became one byte, so the length falls to 2 while the capacity stays at
    // 3.
    EXPECT_EQ(s.Capacity(), 3);

    String u("a\xC3\xA9");
    const char* before = u.CStr();
    // The text is UTF-8 already and the default code page means the same, so neither conversion
    // may replace the block.
    u.ConvertToCodePage(CodePageUtf8);
    EXPECT_EQ(u.CStr(), before);
    u.ConvertToCodePage(CodePageDefault);
    EXPECT_EQ(u.CStr(), before);
}

TEST(String, ToWide)
{
    Array<char16_t> wide;
    const String s("a\xC3\xA9\xE2\x82\xAC");
    const char16_t* units = s.ToWide(wide);
    EXPECT_EQ(units, wide.items);
    // The count includes the terminating 0 after the three units.
    ASSERT_EQ(wide.count, 4);
    EXPECT_EQ(std::u16string(units), u"a\u00E9\u20AC");

    // wide still holds the four entries from before, and the empty string must cut them down to
    // the terminator alone.
    const char16_t* empty = String().ToWide(wide);
    ASSERT_EQ(wide.count, 1);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(empty[0], 0);
}

TEST(String, ReleaseZeroFillsTheBlock)
{
    struct Seen {
        int calls = 0;
        int32_t bytes = 0;
        bool allZero = false;
    };
    // Static, so that the observer, a lambda without captures, can reach it. It outlives one run
    // of the test and is therefore reset first.
    static Seen seen;
    seen = Seen();
    String secret("top secret");
    secret += "!";      // capacity 15: the spare room is wiped too
    SetStringReleaseObserver([](const void* block, int32_t bytes) {
        ++seen.calls;
        seen.bytes = bytes;
        const auto* p = static_cast<const uint8_t*>(block);
        seen.allZero = std::all_of(p, p + bytes, [](uint8_t b) { return b == 0; });
    });
    String copy = secret;
    copy.Clear();
    EXPECT_EQ(seen.calls, 0);   // not the last handle
    secret.Clear();
    // Removed before the checks, so strings released later no longer reach these counters.
    SetStringReleaseObserver(nullptr);
    EXPECT_EQ(seen.calls, 1);
    // 15 bytes of capacity and 24 for the rest of the block: the wipe covers more than the text.
    EXPECT_EQ(seen.bytes, 15 + 24);
    EXPECT_TRUE(seen.allZero);
}

TEST(String, LiveBlockCountFollowsAllocationAndLastRelease)
{
    // Other strings may be alive in the process, so the counts are compared with this starting
    // value.
    const int32_t before = StringLiveBlockCount();
    {
        String a("counted");
        String shared = a;                      // no new block
        EXPECT_EQ(StringLiveBlockCount(), before + 1);
        shared += "!";                          // copy on write: a second block
        EXPECT_EQ(StringLiveBlockCount(), before + 2);
        a.Clear();
        EXPECT_EQ(StringLiveBlockCount(), before + 1);
    }
    EXPECT_EQ(StringLiveBlockCount(), before);
}

TEST(String, WriteAndReadRoundTrip)
{
    // The lengths lie on both sides of 4096 and go past 65536, the largest single request that the
    // test of failed reads accepts.
    const size_t lengths[] = {1, 5, 4095, 4096, 70000, 140001};
    for (bool seekable : {true, false}) {
        for (size_t length : lengths) {
            std::string text(length, 'x');
            for (size_t i = 0; i < length; ++i)
                text[i] = char('a' + i % 26);
            BytesStream out("", true, true);
            ASSERT_TRUE(String(text.c_str()).Write(out));
            EXPECT_EQ(out.Bytes(), Serialised(int32_t(length), text));

            BytesStream in(out.Bytes(), seekable);
            String read("old");
            ASSERT_TRUE(read.Read(in)) << length;
            EXPECT_EQ(StdText(read), text);
            // The read must stop right after the text, so that whatever follows in the stream
            // stays unread.
            EXPECT_EQ(in.Position(), length + 4);
        }
    }
}

TEST(String, ReadOfLengthZeroEmptiesTheString)
{
    BytesStream in(Serialised(0, ""));
    String s("old");
    EXPECT_TRUE(s.Read(in));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.RefCount(), 0);
}

// The text ends at its first NUL even when the stored length says more: two letters and a NUL give
// "qq" at both lengths.
TEST(String, ReadCutsTheTextAtAnEmbeddedNul)
{
    for (int32_t length : {5, 5000}) {
        std::string text(size_t(length), 'q');
        text[2] = '\0';
        BytesStream in(Serialised(length, text));
        String s;
        EXPECT_TRUE(s.Read(in));
        EXPECT_EQ(StdText(s), "qq");
    }
    BytesStream leadingNul(Serialised(3, std::string("\0ab", 3)));
    String s("old");
    EXPECT_TRUE(s.Read(leadingNul));
    EXPECT_TRUE(s.IsEmpty());
}

// After a failure both the text and the block address must be as before, so a read cannot touch
// the old block until the new text has arrived in full.
TEST(String, FailedReadsLeaveTheStringUnchanged)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"short length field", std::string("\x05\x00", 2)},
        {"no bytes at all", ""},
        {"text cut short", Serialised(10, "abcde")},
        {"long text cut short", Serialised(5000, std::string(4999, 'z'))},
        {"longer text cut short", Serialised(200000, std::string(100000, 'z'))},
        {"negative length", Serialised(-1, "abc")},
        {"most negative length", Serialised(INT32_MIN, "abc")},
        {"largest length", Serialised(INT32_MAX, "abc")},
        {"length near 2^31", Serialised(0x7FFFFFF0, "abc")},
        {"length near 2^30", Serialised(0x40000000, std::string(5000, 'z'))},
    };
    // A seekable stream can tell its size, so a reader could refuse a long length at once. Without
    // seeking it learns the end only by reading, and must still ask in bounded pieces.
    for (bool seekable : {true, false}) {
        for (const Case& c : cases) {
            BytesStream in(c.bytes, seekable);
            String s("unchanged");
            const char* before = s.CStr();
            EXPECT_FALSE(s.Read(in)) << c.name;
            EXPECT_EQ(StdText(s), "unchanged") << c.name;
            EXPECT_EQ(s.CStr(), before) << c.name;
            // A stored length never turns into a request far beyond the data.
            EXPECT_LE(in.LargestRequest(), 65536) << c.name;
        }
    }
}

TEST(String, SerializeWritesToWritableStreamsAndReadsOtherwise)
{
    // out can be read as well as written, so this also fixes that writing wins when both are
    // possible.
    BytesStream out("", true, true);
    String s("value");
    EXPECT_TRUE(s.Serialize(out));
    EXPECT_EQ(out.Bytes(), Serialised(5, "value"));

    BytesStream in(Serialised(3, "new"));
    EXPECT_TRUE(s.Serialize(in));
    EXPECT_EQ(StdText(s), "new");

    // The stream refuses the write, and String::Write must pass that failure on.
    BytesStream readOnly("", true, false);
    EXPECT_FALSE(String("x").Write(readOnly));
}

}  // namespace
