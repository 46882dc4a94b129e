#pragma once
// Plugin archives of the tests' own: small plugin scripts packed into a ZIP
// the converter mounts as its plugin archive, and a started converter over
// one of them whose log lines the test reads.
#include <string>
#include <utility>
#include <vector>

#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "core/zip/ZipArchive.h"
#include "tools/converter/PluginArchive.h"
#include "tools/converter/Startup.h"

namespace PluginFixture {

using Entries = std::vector<std::pair<std::string, std::string>>;   // name, script text

// What every fixture plugin builds on: the types and natives of the plugin
// base class as the real plugin library declares them.
inline const char* const kBuilderBase = R"(
struct Vec3 { float x, y, z; }
struct Box3 { Vec3 min, max; }
native __format void printf(string fmt, ...);
native void RegisterBuilderPlugin(name plugName);
enum BrushCSG { BCSG_NONE, BCSG_ACTIVE, BCSG_ADD, BCSG_ADD_SEMISOLID, BCSG_ADD_NONSOLID, BCSG_SUBTRACT, BCSG_MOVER }
class BrushBuilder
{
    protected native static void GuiSliderInt(string text, int &value);
    protected native static void GuiCheckbox(string text, bool &value);
    protected native static void GuiEdit(string text, string &value);
    protected native static void AddPoly(Vec3[] verts, bool flip = false);
    protected native static void AddBrush(BrushCSG bcsg = BCSG_NONE);
    protected native static void UnselectAll();
    protected native static void FailBuild();
    void InitGui() {}
    void Build(Box3 box, int axis) {}
}
)";

// Core held for a scope: an archive's checksums need Core's tables, also when
// packing is the first thing a test process does.
struct CoreHold {
    CoreHold() { Core::Init(nullptr); }
    ~CoreHold() { Core::Shutdown(); }
    CoreHold(const CoreHold&) = delete;
    CoreHold& operator=(const CoreHold&) = delete;
};

// Packs the entries (base first when withBase) into an archive's bytes.
inline std::string Pack(const Entries& entries, bool withBase = true)
{
    CoreHold core;
    TestFolder scratch;
    const String path = scratch.Path("Plugins.dat");
    Ref<ZipArchive> archive(new ZipArchive());
    archive->Create(path);
    Entries all = entries;
    if (withBase)
        all.insert(all.begin(), {"Plugins/Base.script", kBuilderBase});
    for (const auto& [name, text] : all) {
        MemoryStream source = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        archive->AddFile(String(name.c_str()), 1767225600, source, false);
    }
    archive->Close();
    return scratch.Read("Plugins.dat");
}

// A converter started over an archive, with the log recorded from before the
// start-up on (the test holds Core so that its callback sees every line).
class StartedConverter {
public:
    explicit StartedConverter(std::string archiveBytes) : bytes_(std::move(archiveBytes))
    {
        Core::Init(nullptr);
        callback_ = LogCallback::FromMethod(this, &StartedConverter::Record);
        Log::Get()->AddCallback(callback_);
        ConverterStartup(PluginArchiveBytes{bytes_.data(), int32_t(bytes_.size())});
    }
    ~StartedConverter()
    {
        ConverterShutdown();
        Log::Get()->RemoveCallback(callback_);
        callback_.Reset();
        Core::Shutdown();
    }
    StartedConverter(const StartedConverter&) = delete;
    StartedConverter& operator=(const StartedConverter&) = delete;

    const std::vector<std::string>& Lines() const { return lines_; }
    void ClearLines() { lines_.clear(); }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : lines_)
            if (l == line)
                return true;
        return false;
    }
    bool LoggedPrefix(const std::string& prefix) const
    {
        for (const std::string& l : lines_)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

private:
    void Record(const String& line) { lines_.emplace_back(line.CStr()); }

    std::string bytes_;            // mounted: outlives the converter
    LogCallback callback_;
    std::vector<std::string> lines_;
};

}  // namespace PluginFixture
