#pragma once
// ShaderTestDevice: the recording device with shaders and programs that
// behave enough like GL's for the material programs: a shader keeps the
// source it was given and fails to compile when it holds "FAIL_COMPILE"; a
// program fails to link when a shader it holds failed; uniform locations are
// handed out per program in the order they are asked for, except for names
// starting "absent" (-1). Calls are logged as "Compile(vertex|fragment)",
// "Link(p)" and the recording device's own lines.
#include <map>
#include <string>
#include <vector>

#include "engine/runtime/host/recording/RecordingRenderDevice.h"

class ShaderTestDevice : public RecordingRenderDevice {
public:
    class Shader : public RenderShader {
    public:
        Shader(ShaderTestDevice& device, int32_t stage) : RenderShader(stage), device_(device) {}
        bool SetSource(const char* text, const char* textEnd) override
        {
            source = textEnd ? std::string(text, textEnd) : std::string(text);
            return !device_.refuseSources;
        }
        bool Compile() override
        {
            device_.calls.push_back(GetStage() == kVertex ? "Compile(vertex)" : "Compile(fragment)");
            device_.sources.push_back(source);
            compiled = source.find("FAIL_COMPILE") == std::string::npos;
            return compiled;
        }
        std::string source;
        bool compiled = false;

    private:
        ShaderTestDevice& device_;
    };

    class Program : public RenderProgram {
    public:
        explicit Program(ShaderTestDevice& device) : device_(device) {}
        bool AttachShader(RenderShader* shader) override
        {
            if (!shader)
                return false;
            shaders.push_back(static_cast<Shader*>(shader));
            return true;
        }
        bool DetachShader(RenderShader*) override { return true; }
        bool Link() override
        {
            device_.calls.push_back("Link");
            for (const Shader* shader : shaders)
                if (!shader->compiled)
                    return false;
            return true;
        }
        int32_t GetAttributeLocation(const HashedName&) const override { return -1; }
        int32_t GetUniformLocation(const HashedName& name) const override
        {
            const std::string text(name.text, size_t(name.length));
            if (text.rfind("absent", 0) == 0)
                return -1;
            const auto found = locations.find(text);
            if (found != locations.end())
                return found->second;
            const int32_t location = int32_t(locations.size());
            locations.emplace(text, location);
            return location;
        }
        std::vector<Shader*> shaders;                // attached, not counted
        mutable std::map<std::string, int32_t> locations;

    private:
        ShaderTestDevice& device_;
    };

    RenderShader* CreateShader(int32_t stage) override { return Named(new Shader(*this, stage), "s"); }
    RenderProgram* CreateProgram() override { return Named(new Program(*this), "p"); }
    bool SetProgram(RenderProgram* program) override
    {
        current_ = program;
        return RecordingRenderDevice::SetProgram(program);
    }
    RenderProgram* GetProgram() override { return current_; }

    std::vector<std::string> sources;                // of every compilation, in order
    bool refuseSources = false;

private:
    template <typename R>
    R* Named(R* resource, const char* prefix)
    {
        resource->SetName(String((prefix + std::to_string(created_++)).c_str()));
        return resource;
    }

    RenderProgram* current_ = nullptr;
    int32_t created_ = 0;
};
