#pragma once
// What the skin tests share: Core running with the log recorded, and a fresh
// folder per test into which skin files, PNG images (PngWrite) and font files
// (Font::Write) are written before the skin loads them from disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/gui/GuiSkin.h"
#include "core/io/MemoryStream.h"
#include "core/os/OsProcessId.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "image/bitmap/Bitmap.h"
#include "image/font/Font.h"
#include "image/png/PngWrite.h"

// A fresh folder named after the running test and the process, under the
// test temp folder.
inline std::filesystem::path MakeSkinTestFolder()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '-';
    // The process's id too: the same test runs at once in the GL 2.1 and 3.2
    // programs, and one's clean-up would delete the other's files.
    name += "-" + std::to_string(OsProcessId::Current());
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / ("gui-skin-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteSkinTestBytes(const std::filesystem::path& file, const void* data, size_t size)
{
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void WriteSkinTestPng(const std::filesystem::path& file, const Bitmap& bitmap)
{
    MemoryStream stream;
    ASSERT_TRUE(PngWrite(6).Write(stream, bitmap, 0));
    WriteSkinTestBytes(file, stream.GetData(), size_t(stream.GetSize()));
}

class SkinFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(callback_);
        skin_ = Ref<GuiSkin>(new GuiSkin());
        folder_ = MakeSkinTestFolder();
    }
    void TearDown() override
    {
        skin_.Reset();
        Log::Get()->RemoveCallback(callback_);
        Core::Shutdown();
        std::filesystem::remove_all(folder_);
    }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    void WriteBytes(const std::string& name, const void* data, size_t size) const
    {
        WriteSkinTestBytes(folder_ / name, data, size);
    }
    void WriteText(const std::string& name, const std::string& text) const { WriteBytes(name, text.data(), text.size()); }
    void WritePng(const std::string& name, const Bitmap& bitmap) const { WriteSkinTestPng(folder_ / name, bitmap); }
    void WriteFont(const std::string& name, const Font& font) const
    {
        MemoryStream stream;
        ASSERT_TRUE(font.Write(stream));
        WriteBytes(name, stream.GetData(), size_t(stream.GetSize()));
    }
    // Writes the text as "skin.txt" and loads it into skin_.
    bool LoadSkin(const std::string& text)
    {
        WriteText("skin.txt", text);
        return skin_->Load(Path(String(PathOf("skin.txt").c_str())));
    }
    // The message as the skin logs it for a token at line, column.
    std::string At(const std::string& message, int line, int column) const
    {
        return message + " at line " + std::to_string(line) + " (near column " + std::to_string(column) +
               ", file " + Path(String(PathOf("skin.txt").c_str())).CStr() + ")";
    }
    // The logged lines without the file system's own reports.
    std::vector<std::string> SkinMessages() const
    {
        std::vector<std::string> kept;
        for (const std::string& line : log_.lines)
            if (line.rfind("Vfs: ", 0) != 0)
                kept.push_back(line);
        return kept;
    }
    // A bitmap whose every pixel differs from the others and from the atlas fill.
    static Bitmap DistinctPixels(int32_t w, int32_t h, uint32_t seed)
    {
        Bitmap bitmap(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                bitmap.Row(y)[x] = 0xFF000000u | (seed << 16) | uint32_t(y << 8) | uint32_t(x + 1);
        return bitmap;
    }

    std::filesystem::path folder_;
    Ref<GuiSkin> skin_;
    LogLineRecorder log_;
    LogCallback callback_ = LogCallback::FromMethod(&log_, &LogLineRecorder::Record);
};
