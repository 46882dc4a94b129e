#pragma once
// ShaderCache: the compiled shader stages and linked programs that materials
// share, so that each (shader file, defines) pair compiles once and each
// (vertex file, fragment file, defines) triple links once, however many
// materials name them. Keys compare their strings byte by byte; the defines
// are a material's normalised list.
//
// MatShader: one shader stage read from "Shaders/" + name, run through the
// preprocessor with the defines and compiled once per cache entry, whatever
// the outcome: a stage that failed to compile keeps its failed device shader
// and later requests return true without compiling again (the link decides).
//
// RefHolder: one linked program of the cache, linked once; a link that
// failed fails every later request for the same triple.
//
// Clear drops every entry (programs, then vertex, then fragment shaders);
// materials keep the device programs they already hold. Main thread only.
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"

class RenderDevice;

struct MatShader : RefCountedRecord<MatShader> {
    Ref<RenderShader> deviceShader;                  // null until the first load; kept when compilation failed
    String name;                                     // below "Shaders/", as the material writes it
    String defines;                                  // the normalised list it is compiled with
    int32_t kind = RenderShader::kVertex;            // RenderShader::kVertex or kFragment

    // Compiles the stage unless it was compiled before (force false). Logs
    // "failed to preprocess shader `%s'" and still compiles what came out, and
    // "^^^ while compiling %s" under the device's lines when compilation fails.
    bool Load(RenderDevice& device, bool force);
};

struct RefHolder : RefCountedRecord<RefHolder> {
    Ref<RenderProgram> program;                      // null until linked
    bool linked = false;                             // the outcome of the link, given again to later requests

    // Links the two stages' device shaders (vertex first) unless tried before.
    bool Link(RenderDevice& device, MatShader& vertex, MatShader& fragment, bool force);
};

class ShaderCache {
public:
    struct StageKey {
        String defines;
        String name;
        uint32_t Hash() const { return HashCombine(defines.Hash(), name.Hash()); }
        bool operator==(const StageKey& other) const { return defines == other.defines && name == other.name; }
    };
    struct ProgramKey {
        String defines;
        String vertexName;
        String fragmentName;
        int32_t variant = 0;                         // always 0
        uint32_t Hash() const
        {
            return HashCombine4(defines.Hash(), vertexName.Hash(), fragmentName.Hash(), HashInt(uint32_t(variant)));
        }
        bool operator==(const ProgramKey& other) const
        {
            return defines == other.defines && vertexName == other.vertexName &&
                   fragmentName == other.fragmentName && variant == other.variant;
        }
    };

    ShaderCache() = default;
    ShaderCache(const ShaderCache&) = delete;
    ShaderCache& operator=(const ShaderCache&) = delete;

    // The entry of the key, created empty (and held by the table) when absent.
    // Null only when storage fails.
    MatShader* GetVertexShader(const String& name, const String& defines);
    MatShader* GetFragmentShader(const String& name, const String& defines);
    RefHolder* GetProgram(const String& vertexName, const String& fragmentName, const String& defines);
    // Look-ups only: null when absent.
    MatShader* FindVertexShader(const String& name, const String& defines) const;
    MatShader* FindFragmentShader(const String& name, const String& defines) const;
    RefHolder* FindProgram(const String& vertexName, const String& fragmentName, const String& defines) const;

    int32_t VertexShaderCount() const { return vertexShaders_.Count(); }
    int32_t FragmentShaderCount() const { return fragmentShaders_.Count(); }
    int32_t ProgramCount() const { return programs_.Count(); }

    void Clear();

private:
    static MatShader* GetStage(HashMap<StageKey, Ref<MatShader>>& table, const String& name, const String& defines,
                               int32_t kind);

    // In this order, so that destruction releases them in reverse.
    HashMap<StageKey, Ref<MatShader>> vertexShaders_;
    HashMap<StageKey, Ref<MatShader>> fragmentShaders_;
    HashMap<ProgramKey, Ref<RefHolder>> programs_;
};
