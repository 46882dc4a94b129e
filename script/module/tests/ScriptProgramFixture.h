#pragma once
// A test fixture that plays the game's start-up: Core with a log recorder,
// the module's Init with `Core::Object` registered as the scripts' native
// base class (where the engine classes' natives would be), and a program
// compiled from text and built.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "core/tests/CoreLogTest.h"
#include "script/module/ScriptModule.h"
#include "script/module/tests/CoreObjectNativeClass.h"

class ScriptProgramFixture : public CoreLogTest {
protected:
    void SetUp() override
    {
        CoreLogTest::SetUp();
        ScriptModule::registerNatives = &RegisterCoreObjectNativeClass;
        module = ScriptModule::Create();
        module->Init();
    }
    void TearDown() override
    {
        ScriptModule::Destroy();
        ScriptModule::registerNatives = nullptr;
        ScriptModule::bindEngineClasses = nullptr;
        CoreLogTest::TearDown();
    }

    // The declaration of Core::Object, then the source; false with the log on failure.
    ::testing::AssertionResult Build(const std::string& source)
    {
        const std::string text = kCoreObjectDeclaration + source;
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        if (module->engine->CompileStream(stream, String("Game.script")) && module->engine->Build(0))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << AllLines();
    }
    std::string AllLines() const
    {
        std::string all;
        for (const std::string& line : log.lines)
            all += line + "\n";
        return all;
    }
    int32_t& GlobalInt(const char* name) const
    {
        return *static_cast<int32_t*>(module->engine->FindGlobal(String(name)));
    }

    ScriptModule* module = nullptr;
};
