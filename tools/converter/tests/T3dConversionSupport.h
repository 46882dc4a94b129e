#pragma once
// T3D text run through the real plugin archive in process, as brushport runs
// it: the converter started over the embedded archive, the text written into
// a scratch folder that is the working folder during the run (so no
// "t3d_tex" folder is found unless the test makes one), and the log lines,
// the standard output and the written files read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "tools/converter/ConversionRun.h"
#include "tools/converter/Converter.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/PluginArchive.h"
#include "tools/converter/tests/PluginFixtures.h"
#include "tools/converter/tests/StreamCapture.h"

namespace T3dConversion {

// A fixture file of tools/converter/tests/fixtures. ctest names the source
// tree in ENGINE_SOURCE_DIR; __FILE__ serves a run by hand from the root.
inline std::string FixtureBytes(const std::string& name)
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    const std::string self = root ? std::string(root) + "/tools/converter/tests/T3dConversionSupport.h" : __FILE__;
    const std::string path = self.substr(0, self.find_last_of('/')) + "/fixtures/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        ADD_FAILURE() << "missing fixture " << path;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline std::string EmbeddedArchiveBytes()
{
    const PluginArchiveBytes archive = EmbeddedPluginArchive();
    return std::string(static_cast<const char*>(archive.data), size_t(archive.size));
}

// Every occurrence of from replaced by to.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The log as standard output shows it: an entry holding line feeds is
// several lines there.
inline std::vector<std::string> OutputLines(const std::vector<std::string>& entries)
{
    std::vector<std::string> lines;                               // as standard output shows them
    for (const std::string& entry : entries) {
        size_t start = 0;
        for (size_t end = entry.find('\n'); end != std::string::npos; end = entry.find('\n', start)) {
            lines.push_back(entry.substr(start, end - start));
            start = end + 1;
        }
        lines.push_back(entry.substr(start));
    }
    return lines;
}

// Runs the working folder inside a scratch folder for one scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// A map with the caches it uses, made after the converter started Core.
struct ImportedMap {
    MaterialCache materials;
    ModelDefs modelDefs;
    EdMap map{&materials, &modelDefs};
};

class T3dConversionTest : public ::testing::Test {
protected:
    // One conversion per started converter, as one program run does.
    // The input is named by its bare file name inside the scratch folder.
    int Convert(const std::string& fileName, const std::string& t3d)
    {
        folder.Write(fileName, t3d);
        return ConvertExisting(fileName);
    }
    int ConvertExisting(const std::string& fileName)
    {
        PluginFixture::StartedConverter converter(EmbeddedArchiveBytes());
        converter.ClearLines();
        out = std::make_unique<StreamCapture>();
        err = std::make_unique<StreamCapture>();
        settings.inputPath = fileName;
        WorkingFolder here(folder.Root());
        const int code = RunConversion(settings, out->File(), err->File());
        lines = OutputLines(converter.Lines());
        return code;
    }

    // The import alone into a map the test reads; the map lives until the
    // next call or the test's end. Returns the import's exit code.
    int Import(const std::string& t3d, const std::string& fileName = "map.t3d")
    {
        folder.Write(fileName, t3d);
        imported.reset();
        converter.reset();
        converter = std::make_unique<PluginFixture::StartedConverter>(EmbeddedArchiveBytes());
        converter->ClearLines();
        err = std::make_unique<StreamCapture>();
        settings.inputPath = fileName;
        imported = std::make_unique<ImportedMap>();
        WorkingFolder here(folder.Root());
        const int32_t plugin = FindImportPlugin(err->File());
        const int code = plugin < 0 ? kExitConversionFailed : ImportIntoMap(settings, plugin, imported->map, err->File());
        lines = OutputLines(converter->Lines());
        return code;
    }

    bool Logged(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    int LoggedCount(const std::string& line) const
    {
        int count = 0;
        for (const std::string& l : lines)
            count += l == line ? 1 : 0;
        return count;
    }
    bool LoggedPrefix(const std::string& prefix) const
    {
        for (const std::string& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    void TearDown() override
    {
        imported.reset();
        converter.reset();
    }
    EdMap& Map() { return imported->map; }

    TestFolder folder;
    ConverterSettings settings;
    std::unique_ptr<StreamCapture> out;
    std::unique_ptr<StreamCapture> err;
    std::vector<std::string> lines;                               // as standard output shows them
    std::unique_ptr<PluginFixture::StartedConverter> converter;   // held by Import
    std::unique_ptr<ImportedMap> imported;                        // made by Import
};

}  // namespace T3dConversion
