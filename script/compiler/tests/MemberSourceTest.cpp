// Member access and subscripts in programs built from source through every
// compile pass: the words of the accesses in debug and release builds (fusion
// off, so the accesses' own words show), and the diagnostics.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/BuiltScript.h"

namespace {

using ScriptTest::BuiltScript;

const std::string kMemberSourceObject = "__intrinsic class object {}\n";

// words is matched as one unbroken substring: an extra instruction between two listed ones fails
// the row, while code before and after it is ignored. absent is sought in the whole listing.
struct MemberSourceCodeRow {
    const char* what;
    int32_t mode;               // 2 debug, 1 release
    const char* source;         // defines int f(int i)
    const char* words;          // f's listing holds these words in a row
    const char* absent;         // and not these (null: no check)
};

// In the debug subscript the array's address is pushed twice, to load the data pointer and the
// count, so i is read above both at slot 6. Release pushes no count and reads i at slot 5. In the
// stored element the 4 is pushed first, which moves the array from slot 0 to slot 1.
const MemberSourceCodeRow kMemberSourceCode[] = {
    {"debug dynamic subscript: the count and range", 2, "int f(int i) { array<int> da; return da[i]; }",
     "lpushadr 0; lpushptr 0; ploadptr_imm 0; lswapptr; pload32_imm 4; lpush32 6; range; pload32 4", nullptr},
    {"release dynamic subscript: the data pointer, no range", 1, "int f(int i) { array<int> da; return da[i]; }",
     "pushz_raw 3; lpushptr 0; lpush32 5; pload32 4", "range"},
    {"a dynamic array's size is its count at offset 4", 2, "int f(int i) { array<int> da; return da.size; }",
     "lpushadr 0; aadd_iconst 4; push_iconst 0; pload32 1", nullptr},
    {"a static array's size is a constant", 2, "int f(int i) { int[8] big; return big.size; }",
     "pushz_raw 8; push_iconst 8; lstore32", "pload"},
    {"debug string character: checked below 256", 2, "int f(int i) { string s = \"abc\"; return s[i]; }",
     "lpushadr 0; lpush32 3; bcall \"*GETSTRCHAR\"; range_iconst 256", nullptr},
    {"release string character: unchecked", 1, "int f(int i) { string s = \"abc\"; return s[i]; }",
     "bcall \"*GETSTRCHAR\"; lstore32", "range_iconst"},
    {"a struct field", 2, "struct Vec { float x; int y; }\nint f(int i) { Vec v; return v.y; }",
     "lpushadr 0; aadd_iconst 4; push_iconst 0; pload32 1", nullptr},
    {"a static array element stored", 2, "int f(int i) { int[3] a; a[i] = 4; return a[1]; }",
     "push_iconst 4; lpushadr 1; lpush32 6; range_iconst 3; aadd 4", nullptr},
};

TEST(MemberSource, AccessesCompileToTheirWordsInEachBuild)
{
    for (const MemberSourceCodeRow& row : kMemberSourceCode) {
        SCOPED_TRACE(row.what);
        BuiltScript script(row.mode);
        // Must be set before Build, which generates the code.
        script.Compiler().fusion = 0;
        // A row that does not build ends the whole test; the text checks below record a failure
        // and go on.
        ASSERT_TRUE(script.Build(kMemberSourceObject + row.source)) << script.Messages();
        const std::string listing = script.Listing("f");
        EXPECT_NE(listing.find(row.words), std::string::npos) << listing;
        if (row.absent) {
            EXPECT_EQ(listing.find(row.absent), std::string::npos) << listing;
        }
    }
}

struct MemberSourceErrorRow {
    const char* source;
    const char* message;
};

// Columns count from 1. In the first row 33 characters precede s at column 34, so the error at 35
// is its bracket. A refused field access is reported at the value before the dot instead: new at
// 24, the comma at 26.
const MemberSourceErrorRow kMemberSourceErrors[] = {
    {"int f(int i) { string s = \"abc\"; s[i] = u'x'; return 0; }", "2:35: cannot modify string characters"},
    {"struct P { float a; int b; }\nint f(int i) { P p; return p[i]; }", "3:29: cannot subscript non-array types"},
    {"int f(int i) { int[3] a; return a[3]; }", "2:34: constant array index out of range"},
    {"int f(int i) { int[3] a; return a[-1]; }", "2:34: constant array index out of range"},
    // Values that are no location: their members are found, then refused.
    {"struct P { int a; }\nint f(int i) { return P{i}.a; }", "3:23: not an lvalue"},
    {"class B { int a; }\nint f(int i) { return (new B).a; }", "3:24: not an lvalue"},
    {"class B { int a; }\nclass D : B { int b; }\nint f(B b) { return (cast<D>b).b; }", "4:22: not an lvalue"},
    {"struct P { int a; }\nint f(P p) { return (f(p), p).a; }", "3:26: not an lvalue"},
};

TEST(MemberSource, RefusedAccessesFailTheBuildWithTheirMessage)
{
    for (const MemberSourceErrorRow& row : kMemberSourceErrors) {
        SCOPED_TRACE(row.source);
        BuiltScript script;
        EXPECT_FALSE(script.Build(kMemberSourceObject + row.source));
        EXPECT_NE(script.Messages().find(row.message), std::string::npos) << script.Messages();
    }
}

}  // namespace
