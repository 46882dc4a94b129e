#pragma once
// What the engine-object tests share: the modules started as the converter
// starts them (Core, Geom, Image, then the engine classes), a package for
// the actors a test makes, and reflected field look-up by path.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/objects/Actor.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"

class EngineClassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        InitEngineClasses();
    }
    void TearDown() override
    {
        ShutdownEngineClasses();
        Image::Shutdown();
        Geom::Shutdown();
        Core::Shutdown();
    }

    static ClassDesc* Class(const char* name) { return ClassRegistry::Get()->FindClass(Name(name)); }
};

// Engine classes started and a package that holds the actors the test makes.
class ActorPackageTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        package->AddRef();
    }
    void TearDown() override
    {
        package->Release();
        EngineClassesTest::TearDown();
    }
    template <typename T = Engine::Actor>
    T* Make(const char* className = "Engine::Actor")
    {
        return static_cast<T*>(package->CreateObject(Name(className), false));
    }

    Core::Package* package = nullptr;
};

// A death test's child shows its log on stderr, where the test reads it.
inline void PrintLogLineToStderr(const String& line) { std::fprintf(stderr, "%s\n", line.CStr()); }

inline void StartCoreWithLogOnStderr()
{
    Core::Init(nullptr);
    LogCallback callback;
    callback.BindFunction(&PrintLogLineToStderr);
    Log::Get()->AddCallback(callback);
}

// The field at a dotted property path ("collision.shape") of an object of
// classDesc, with its type; null when a step is not found.
struct ReflectedField {
    const TypeDesc* type = nullptr;
    const void* address = nullptr;
};

inline ReflectedField FindField(const ClassDesc* classDesc, const void* object, const std::string& path)
{
    ReflectedField field{nullptr, object};
    const StructDesc* scope = classDesc;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const PropertyDesc* property = scope ? scope->FindProperty(Name(step.c_str()), true) : nullptr;
        if (!property)
            return {};
        field.type = property->type;
        field.address = static_cast<const uint8_t*>(field.address) + property->offset;
        if (dot == std::string::npos)
            break;
        scope = property->type->structDesc;
        start = dot + 1;
    }
    return field;
}
