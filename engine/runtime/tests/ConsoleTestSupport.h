#pragma once
// What the console's tests share: the Runtime's test set-up with an empty
// console, typing and submitting lines, and the scroll-back as std strings.
#include <string>
#include <vector>

#include "engine/runtime/Console.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

class ConsoleTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        console = Console::Get();
        ASSERT_NE(console, nullptr);
        console->Clear();
    }

    void Type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            console->OnChar(uint8_t(*c));
    }
    void Submit(const char* text)
    {
        Type(text);
        console->OnChar(13);
    }
    void Press(int32_t key, int32_t times = 1)
    {
        for (int32_t i = 0; i < times; ++i)
            console->OnKey(key, true);
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (const String& line : console->GetLines())
            lines.emplace_back(line.CStr());
        return lines;
    }
    std::vector<std::string> TakeLines()
    {
        std::vector<std::string> lines = Lines();
        console->Clear();
        return lines;
    }

    Console* console = nullptr;
};
