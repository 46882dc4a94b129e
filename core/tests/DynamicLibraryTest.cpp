#include "core/system/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace {

// Mappings of this process whose file name contains name.
int MappingsOf(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        count += line.find(name) != std::string::npos;
    return count;
}

TEST(DynamicLibrary, MathLibraryBySonameExportsCos)
{
    DynamicLibrary math(String("libm.so.6"));
    ASSERT_TRUE(math.IsLoaded());
    auto cosine = reinterpret_cast<double (*)(double)>(math.GetSymbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.5), std::cos(0.5));
    EXPECT_EQ(math.GetSymbol("no_such_function_here"), nullptr);
    EXPECT_EQ(math.GetSymbol(nullptr), nullptr);
    EXPECT_TRUE(math.Unload());
    EXPECT_FALSE(math.IsLoaded());
    EXPECT_EQ(math.GetSymbol("cos"), nullptr);
}

// The system's look-up with a null handle searches the whole process, where
// malloc always is: a null result shows the system was not asked.
TEST(DynamicLibrary, NothingLoadedGivesNullSymbolsWithoutAskingTheSystem)
{
    DynamicLibrary failed(String("libno-such-library-here.so.7"));
    EXPECT_FALSE(failed.IsLoaded());
    EXPECT_EQ(failed.GetSymbol("malloc"), nullptr);
    EXPECT_FALSE(failed.Load(String("/no/such/folder/libm.so.6")));
    EXPECT_EQ(failed.GetSymbol("malloc"), nullptr);

    DynamicLibrary program{String()};                 // not the program's own symbols
    EXPECT_FALSE(program.IsLoaded());
    EXPECT_EQ(program.GetSymbol("malloc"), nullptr);

    DynamicLibrary empty;
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(empty.GetSymbol("malloc"), nullptr);
    EXPECT_TRUE(empty.Unload());
}

// A small library nothing else in the test program loads, so its mappings
// show whether a module is still held.
TEST(DynamicLibrary, LoadingTwiceHoldsOneModule)
{
    const char* soname = "libBrokenLocale.so.1";
    if (MappingsOf(soname) != 0)
        GTEST_SKIP() << soname << " is mapped already";
    {
        DynamicLibrary library;
        if (!library.Load(String(soname)))
            GTEST_SKIP() << soname << " is not installed";
        EXPECT_GT(MappingsOf(soname), 0);
        EXPECT_TRUE(library.Load(String(soname)));
        EXPECT_TRUE(library.IsLoaded());
        EXPECT_TRUE(library.Unload());
        EXPECT_EQ(MappingsOf(soname), 0);

        EXPECT_TRUE(library.Load(String(soname)));
    }
    EXPECT_EQ(MappingsOf(soname), 0) << "the destructor frees the module";
}

}  // namespace
