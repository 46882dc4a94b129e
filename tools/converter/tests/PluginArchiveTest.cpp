// The plugin archive brushport carries: its entries, and its scripts compiled
// and registered by the plugin host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/ZipTestSupport.h"
#include "core/zip/ZipArchive.h"
#include "tools/converter/PluginArchive.h"
#include "tools/converter/PluginHost.h"
#include "tools/converter/tests/PluginFixtures.h"

namespace {

// Puts the whole log into a failure message, one entry per line.
std::string AllLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(PluginArchive, HoldsTheFoldersAndTheSixteenScriptsInCompileOrder)
{
    // Core has to be up before the archive is opened and stay up until the last reference to it is
    // gone.
    Core::Init(nullptr);
    const PluginArchiveBytes bytes = EmbeddedPluginArchive();
    MemoryStream source = MemoryStream::FromBuffer(bytes.data, bytes.size);
    Ref<ZipArchive> archive(new ZipArchive());
    ASSERT_TRUE(archive->Open(source));
    std::vector<std::string> names;
    int scripts = 0;
    for (int32_t i = 0; i < archive->GetEntryCount(); ++i) {
        const ZipEntry* entry = archive->GetEntry(i);
        names.emplace_back(entry->name.CStr());
        // Folder entries are told apart by their trailing slash. They carry no data, while the
        // scripts must use ZIP method 8, deflate.
        if (!entry->name.EndsWith(String("/"))) {
            ++scripts;
            EXPECT_EQ(entry->method, 8) << entry->name.CStr() << " is deflated";
        } else {
            EXPECT_EQ(entry->uncompressedSize, 0u) << entry->name.CStr();
        }
    }
    EXPECT_EQ(scripts, 16);
    ASSERT_FALSE(names.empty());
    // The order is pinned at its two ends; the three folders below may stand anywhere between
    // them.
    EXPECT_EQ(names.front(), "Plugins/");
    EXPECT_EQ(names.back(), "Plugins/Lib/_native.script");
    for (const char* folder : {"Plugins/Brush/", "Plugins/Import/", "Plugins/Lib/"})
        EXPECT_NE(std::find(names.begin(), names.end(), folder), names.end()) << folder;

    Ref<Stream> script = archive->OpenEntry(String("Plugins/common.script"), nullptr);
    ASSERT_TRUE(script);
    bool ok = false;
    // Reading to the end also shows that the entry can be unpacked, which ok reports.
    const std::string text = ZipTest::ReadRest(*script, ok);
    EXPECT_TRUE(ok);
    const size_t lf = text.find('\n');
    ASSERT_NE(lf, std::string::npos);
    EXPECT_EQ(text[lf - 1], '\r') << "scripts are stored with CR LF line ends";
    // Both references are dropped by hand, the stream before its archive. Left to the end of the
    // scope, they would be released after Core's shutdown.
    script = Ref<Stream>();
    archive = Ref<ZipArchive>();
    Core::Shutdown();
}

TEST(PluginArchive, CompilesAndRegistersTheSixPluginsInOrder)
{
    // The archive is binary and may contain zero bytes, so the string is built from pointer and
    // size.
    PluginFixture::StartedConverter converter(
        std::string(static_cast<const char*>(EmbeddedPluginArchive().data), size_t(EmbeddedPluginArchive().size)));
    EXPECT_TRUE(converter.Logged("16 plugin scripts found")) << AllLines(converter.Lines());
    PluginHost* host = PluginHost::Current();
    ASSERT_NE(host, nullptr);
    const char* const expected[] = {"Cylinder", "Cone", "Stairs", "Circle", "Sphere", "Import_T3D"};
    // Stops here on a wrong count and prints the log, which tells which script failed to compile
    // or register.
    ASSERT_EQ(host->PluginCount(), 6) << AllLines(converter.Lines());
    // A plugin's index is its place in the order of registration.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(host->FindPlugin(Name(expected[i])), i) << expected[i];
}

}  // namespace
