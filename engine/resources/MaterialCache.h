#pragma once
// MaterialCache: every material record of a program run, by name, with the
// tables materials share: textures, named shader variables, and a pool of
// interned strings used while definition files are parsed.
//
// The tables hold the one strong reference of each record and hand out
// plain pointers, valid until the table replaces or drops the record (a
// redefinition, Clear, or the cache's destruction). Look-ups compare names by
// their bytes.
//
// Definition files (LoadFile) hold three statements:
//   include "path"                          the path taken relative to the including file's
//                                           folder, else as given from the file system's roots
//                                           (an absolute one only the first way)
//   material NAME [: BASE] { entries }      a complete record, put into the table at its '}'
//                                           (replacing a record of that name in its place)
//   texture NAME [: BASE] { entries }       finds or creates the texture and sets its options
// The first failure ends the whole parse with false and one log line (a few
// entries fail without one); what completed before it stays in effect:
// materials put into the table, textures created or changed, and variables
// that a failing material's "variable" entries added. An include that would
// reopen a file being parsed, or nest more than kMaxIncludeDepth deep, fails
// with "Material include cycle (%s) at line %d in file %s".
//
// Main thread only, like everything that draws.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "engine/resources/MatTexture.h"
#include "engine/resources/Material.h"
#include "engine/resources/ShaderCache.h"
#include "geom/Vec4.h"

class MaterialDefinitionReader;
class RenderDevice;
class Stream;

class MaterialCache {
public:
    // Includes nested below the file LoadFile was given, at most.
    static constexpr int32_t kMaxIncludeDepth = 32;

    MaterialCache() = default;
    MaterialCache(const MaterialCache&) = delete;
    MaterialCache& operator=(const MaterialCache&) = delete;
    // Releases, in this order: the animated list, the variables, the string
    // pool, the programs, the fragment and the vertex shaders, the textures,
    // the global defines, the materials.
    ~MaterialCache() = default;

    // Materials.
    Material* FindMaterial(const String& name);      // null when absent
    // The record of name, created with the defaults (named by name's own
    // buffer, owned by this cache, not loaded) when absent. Null only when
    // storage fails.
    Material* GetMaterial(const String& name);
    int32_t MaterialCount() const { return materials_.Count(); }
    Material* MaterialAt(int32_t index) const { return materials_.EntryAt(index).value.Get(); }  // table order
    bool MaterialsChanged() const { return materialsChanged_; }  // a material was added or replaced

    // Definition files. The path names the file in log lines and anchors its
    // includes; without a stream the file is opened through the file system.
    // The string pool is emptied before and after.
    bool LoadFile(const String& path, Stream* stream = nullptr);
    bool ParseFile(const String& path, Stream* stream = nullptr);   // LoadFile without the pool's emptying
    // Comma-separated defines merged into every material parsed afterwards.
    void SetGlobalDefines(const String& defines) { globalDefines_ = defines; }
    const String& GlobalDefines() const { return globalDefines_; }

    // Textures.
    MatTexture* FindTexture(const String& name) { return textures_.Find(name); }   // null when absent
    MatTexture* GetTexture(const String& name) { return textures_.FindOrCreate(name); }
    int32_t TextureCount() const { return textures_.Count(); }
    RenderTexture* FindTextureHandle(const String& name);   // the named texture's device texture, or null

    // Device resources. LoadMaterial prepares material for drawing once: its
    // loaded flag is set first and stays set when a step fails, so a second
    // call is true at once. With editor textures it loads the editor textures
    // (the first even when unnamed) and never follows the shadow material;
    // without, it loads the shadow material the same way. Unit textures start
    // loading and the units hold their placeholders until the next Tick after
    // the upload. False when a texture cannot start or a program fails.
    bool LoadMaterial(RenderDevice& device, Material& material, bool withEditorTextures);
    // Every material in table order; "failed to load material %s" for each
    // that fails. True when none failed.
    bool LoadAll(RenderDevice& device, bool withEditorTextures);
    // Every material not loaded and without programs, unit textures and
    // shadow material; every texture cleared (waiting for pending uploads);
    // the shader cache emptied.
    void ReleaseDeviceResources();

    // Variables: named vec4 values that parameters read when a material is
    // bound. Only definitions' "variable" entries create them, at (0, 0, 0, 0).
    // False, nothing changed, for a name that no entry created.
    bool SetVariable(HashedName name, float x, float y, float z, float w);
    int32_t FindVariable(HashedName name) const;     // the index parameters hold; -1 when absent
    const Geom::Vec4& VariableValue(int32_t index) const { return variables_.EntryAt(index).value; }
    int32_t VariableCount() const { return variables_.Count(); }

    // Programs. CompileProgram builds pass slot's program of material from
    // its "vertex" and "fragment" shaders compiled with defines, through the
    // shader cache: false for a slot outside the material's pass slots, a
    // material naming a "shader", or when a stage or the link fails; true
    // without a program when a stage is not named. After a link,
    // SetupProgramUniforms sets unit i's sampler ("tex", "tex2" ... "tex16")
    // to i and stores every parameter's and timer's location for the slot
    // (nothing for a slot outside them).
    bool CompileProgram(RenderDevice& device, Material& material, int32_t slot, const String& defines);
    void SetupProgramUniforms(RenderDevice& device, Material& material, int32_t slot, RefHolder& entry);
    // Slot 0 with the material's defines, slot 1 with its dynamic-light
    // defines added, then (unless skipShadow) the shadow material's, each
    // material once per call. "failed to find shadow map material for `%s'"
    // when the shadow material is not in the table (still true).
    bool CompilePrograms(RenderDevice& device, Material& material, bool skipShadow);
    // Empties the shader cache, then compiles every loaded material again.
    void RecompilePrograms(RenderDevice& device, bool skipShadow);
    ShaderCache& Shaders() { return shaders_; }

    // Per-frame update: after a texture upload completed, points every
    // material's units at their textures' current device textures (the
    // result is then true); after a material was added or replaced, rebuilds
    // the list of materials with timers (table order); then advances their
    // timers.
    bool Tick(float elapsed);
    const Array<Material*>& AnimatedMaterials() const { return animated_; }  // as of the last Tick

    // Makes text share the buffer of an equal pooled string, or pools it; an
    // empty string is left alone.
    void InternString(String& text);
    int32_t PooledStringCount() const { return stringPool_.Count(); }
    // Drops every material, texture and variable, the animated list and the
    // shader cache, and clears MaterialsChanged; the global defines and the string pool stay.
    void Clear();

private:
    friend struct MaterialEntryReaders;              // the material-entry table (MaterialDefinitionMaterial.cpp)

    // Grammar rules (MaterialDefinition*.cpp): each reads its statement or
    // block after the keyword, logs its failure (if any) and returns false.
    bool ParseStatements(MaterialDefinitionReader& reader);
    bool ParseInclude(MaterialDefinitionReader& reader);
    bool ParseMaterial(MaterialDefinitionReader& reader);
    bool ParseFoliage(MaterialDefinitionReader& reader, Material& material);
    bool ParsePlant(MaterialDefinitionReader& reader, FoliagePlant& plant);
    bool ParseTexture(MaterialDefinitionReader& reader);
    bool ParseTextureCube(MaterialDefinitionReader& reader, MatTexture& texture);
    bool ReadString(MaterialDefinitionReader& reader, String& text);  // NAME, interned; else "Expected string"
    bool IsOpenDefinitionFile(const String& path) const;
    bool PutMaterial(const String& name, Material* material);  // replacing a record of that name in place
    bool RepointUnitTextures();                      // Tick's first step
    bool CompilePassPrograms(RenderDevice& device, Material& material);
    bool CompileProgramsOnce(RenderDevice& device, Material& material, bool skipShadow, HashSet<Material*>& visited);
    int32_t FindOrAddVariable(const String& name);   // -1 only when storage fails

    // In this order, so that destruction releases them in reverse.
    HashMap<String, Ref<Material>> materials_;
    String globalDefines_;
    MatTextureTable textures_;
    ShaderCache shaders_;
    HashSet<String> stringPool_;
    HashMap<String, Geom::Vec4> variables_;          // in creation order: parameters hold the index
    Array<Material*> animated_;                      // not counted: rebuilt by Tick after any change
    bool materialsChanged_ = false;
    Array<String> openFiles_;                        // normalised paths of the files being parsed, outermost first
};
