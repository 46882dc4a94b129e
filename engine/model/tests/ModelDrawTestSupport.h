#pragma once
// What the render-data and draw tests share: a material cache over a test
// folder of shaders, a recording device that also keeps the vertex formats
// and index lists it is given, a command buffer on it, and a two-submesh
// quad model.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/render/CommandBufferBase.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/resources/tests/MaterialFileTestSupport.h"
#include "engine/resources/tests/ShaderTestDevice.h"

class ModelTestDevice : public ShaderTestDevice {
public:
    RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) override
    {
        std::string text;
        const auto& attributes = format.Attributes();
        for (int32_t i = 0; i < attributes.Count(); ++i) {
            const VertexAttribute& a = attributes.EntryAt(i).value;
            text += std::string(attributes.EntryAt(i).key.CStr()) + " " + std::to_string(a.type) + " " +
                    std::to_string(a.components) + " " + std::to_string(a.offset) + ";";
        }
        formats.push_back(text + " stride " + std::to_string(format.GetStride()));
        return refuseBuffers ? nullptr : ShaderTestDevice::CreateVertexBuffer(count, usage, format);
    }
    bool SetIndexBufferData(const void* data, int32_t first, int32_t count) override
    {
        const auto* indices = static_cast<const uint16_t*>(data);
        uploadedIndices.assign(indices, indices + count);
        return ShaderTestDevice::SetIndexBufferData(data, first, count);
    }

    std::vector<std::string> formats;            // "name type components offset;" ... " stride n"
    std::vector<uint16_t> uploadedIndices;       // of the last upload
    bool refuseBuffers = false;
};

// A command buffer without vertex storage: nothing to upload.
class ModelDrawBuffer : public CommandBufferBase {
protected:
    void UploadVertices() override {}
};

// Four vertices, triangle 0 in submesh 0 ("stone"), triangle 1 in
// submesh 1 ("wood").
inline void FillModelQuad(ModelFile& model, bool isStatic)
{
    model.header.flags = isStatic ? kModelFlagStatic : 0;
    model.SetName(String("Models/quad.mdl"));
    const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (const auto& corner : corners) {
        ModelVertex vertex;
        vertex.position[0] = corner[0];
        vertex.position[1] = corner[1];
        model.vertices.Add(vertex);
    }
    model.triangles.Add(ModelTriangle{{0, 1, 2}, 0});
    model.triangles.Add(ModelTriangle{{0, 2, 3}, 1});
    model.submeshes.Add(ModelSubmesh{0, 0, 1, -1});
    model.submeshes.Add(ModelSubmesh{1, 1, 1, -1});
    for (const char* name : {"stone", "wood"}) {
        ModelMaterial material;
        material.name = String(name);
        model.materials.Add(material);
    }
}

class ModelDrawTest : public MaterialFileTest {
protected:
    void SetUp() override
    {
        MaterialFileTest::SetUp();
        folder.Write("Shaders/m.vs", "#version 120\nvoid main() {}\n");
        folder.Write("Shaders/m.fs", "#version 120\nvoid main() {}\n");
        folder.Write("Shaders/s.fs", "#version 120\nvoid main() {}\n");
        ASSERT_TRUE(Load("material stone { vertex \"m.vs\" fragment \"m.fs\" }\n"
                         "material wood { vertex \"m.vs\" fragment \"m.fs\" define \"WOOD\" shadow_material \"shade\" }\n"
                         "material shade { vertex \"m.vs\" fragment \"s.fs\" }\n"
                         "material bare { }\n"));
        buffer.SetDevice(&device, false);
        params.view = &view;
    }
    void TearDown() override
    {
        buffer.SetDevice(nullptr, false);
        cache.Clear();
        MaterialFileTest::TearDown();
    }

    // Render data made (the materials loaded with it), the device's calls forgotten.
    void Prepare(ModelFile& model)
    {
        model.CreateRenderData(device, cache, String());
        device.calls.clear();
    }

    // The device calls of a replay of what was recorded, as
    // "SetProgram(material)" (by the materials' slot-0 programs), uniforms
    // by name ("SetUniformVec3(lightDir)", arrays with their count
    // "SetUniformMat4Array(model, 3)"), buffers and draws as logged; the
    // render states of the bind and the flush's resets (to null) are left
    // out. The flush forgets the buffer's state, so every draw binds anew.
    std::vector<std::string> ReplayedDrawCalls()
    {
        device.calls.clear();
        EXPECT_TRUE(buffer.Flush(false));
        std::vector<std::string> out;
        replayed.clear();
        const ShaderTestDevice::Program* program = nullptr;
        for (const std::string& call : device.TakeCalls()) {
            if (call.find("(null)") != std::string::npos)
                continue;
            if (call.rfind("SetProgram(", 0) == 0) {
                program = ProgramNamed(call.substr(11, call.size() - 12));
                out.push_back("SetProgram(" + MaterialOfProgram(program) + ")");
            } else if (call.rfind("SetUniform", 0) == 0) {
                out.push_back(UniformCall(call, program));
                const size_t values = call.find('[');
                if (values != std::string::npos)
                    replayed[out.back()] = call.substr(values, call.rfind(']') + 1 - values);
            } else if (call.rfind("SetVertexBuffer", 0) == 0 || call.rfind("SetIndexBuffer", 0) == 0 ||
                       call.rfind("Draw", 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    const ShaderTestDevice::Program* ProgramNamed(const std::string& name)
    {
        for (int32_t i = 0; i < cache.MaterialCount(); ++i)
            for (const Ref<RenderProgram>& program : cache.MaterialAt(i)->programs)
                if (program && name == program->GetName().CStr())
                    return static_cast<const ShaderTestDevice::Program*>(program.Get());
        return nullptr;
    }
    std::string MaterialOfProgram(const ShaderTestDevice::Program* program)
    {
        for (int32_t i = 0; i < cache.MaterialCount(); ++i)
            if (cache.MaterialAt(i)->programs[0].Get() == program)
                return cache.MaterialAt(i)->name.CStr();
        return "?";
    }
    // "SetUniformVec3(4, [..])" as "SetUniformVec3(lightDir)", an array
    // "SetUniformVec3Array(4, 2, [..])" as "SetUniformVec3Array(lightDir, 2)".
    static std::string UniformCall(const std::string& call, const ShaderTestDevice::Program* program)
    {
        const size_t open = call.find('(');
        const int32_t location = std::atoi(call.c_str() + open + 1);
        std::string name = "?";
        if (program)
            for (const auto& [text, at] : program->locations)
                if (at == location)
                    name = text;
        std::string text = call.substr(0, open + 1) + name;
        if (call.find("Array(") != std::string::npos) {
            const size_t comma = call.find(", ");
            text += ", " + std::to_string(std::atoi(call.c_str() + comma + 2));
        }
        return text + ")";
    }

    ModelTestDevice device;
    ModelDrawBuffer buffer;
    std::map<std::string, std::string> replayed;   // uniform call by name -> values as logged ("[1, 2]")
    ModelViewData view;
    ModelDrawParams params;
};
