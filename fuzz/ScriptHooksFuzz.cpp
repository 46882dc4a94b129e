// Fuzz target: object packages holding script function pointers and
// delegates, loaded through the script module's serializer hooks from
// arbitrary bytes, three ways: a module whose symbols a small table answers,
// a module without an engine, and no module.
//
// Besides the sanitizers' checks it traps when a load breaks what callers
// rely on: after a load every function pointer is 0 or an address the table
// gave, and every delegate is null or names a top-level object of the
// package; a package that loaded saves (without a module: unless it holds
// hooked values), loads again and saves to the same bytes; every object goes
// back to the object heap.
//
// Seeds: run with SCRIPT_HOOKS_FUZZ_SEEDS=<folder> to write valid packages
// there (fuzz/seeds/ScriptHooksFuzz/ holds them).
// fuzz-libraries: script_module
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/memory/ObjectHeap.h"
#include "core/object/CoreClasses.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/TypeName.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"
#include "script/module/ScriptModule.h"
#include "script/module/ScriptSymbols.h"

namespace HooksFuzz {

struct FunctionPointer {
    uint32_t address = 0;
};

}  // namespace HooksFuzz

template <>
struct TypeName<HooksFuzz::FunctionPointer> {
    static constexpr int32_t kKind = TypeKind::kHooked4;
    static String Get() { return String("void function()"); }
};

template <>
struct TypeName<ScriptDelegateValue> {
    static constexpr int32_t kKind = TypeKind::kHooked8;
    static String Get() { return String("void delegate()"); }
};

namespace HooksFuzz {

constexpr uint32_t kFunctionCount = 4;           // "f1" .. "f4" at 0x100 .. 0x400

class Holder : public Core::Object {
public:
    static ClassDesc* s_class;
    FunctionPointer function;
    ScriptDelegateValue callback{nullptr, 0};
    ScriptDelegateValue callbacks[2] = {{nullptr, 0}, {nullptr, 0}};
    int32_t count = 0;
};
ClassDesc* Holder::s_class = nullptr;

void Construct(void* memory)
{
    auto* object = new (memory) Holder();
    object->classDesc = Holder::s_class;
}
void Destroy(Core::Object* object) { object->~Object(); }

// Function i (1 to 4) is "f<i>" at 0x100 i; a delegate's function value
// 0x100 i names method "f<i>" of the script class every object has.
class TableSymbols : public ScriptSymbols {
public:
    Name FunctionNameAt(uint32_t address) override { return NameOf(address); }
    Name DelegateFunctionName(const Core::Object*, uint32_t function) override { return NameOf(function); }
    int32_t FindFunction(Name name) override { return IndexOf(name); }
    uint32_t FunctionAddress(int32_t index) override { return 0x100u * uint32_t(index); }
    int32_t FindMethodIndex(Name method, Name, bool) override { return IndexOf(method); }
    Name ScriptClassName(const Core::Object*) override { return Name("Script"); }

private:
    static Name NameOf(uint32_t address)
    {
        if (address % 0x100 != 0 || address == 0 || address / 0x100 > kFunctionCount)
            return Name();
        return Name(("f" + std::to_string(address / 0x100)).c_str());
    }
    static int32_t IndexOf(Name name)
    {
        const String text = name.ToString();
        if (text.Length() != 2 || text.At(0) != 'f' || text.At(1) < '1' || uint32_t(text.At(1) - '0') > kFunctionCount)
            return 0;
        return text.At(1) - '0';
    }
};

void RegisterHolder()
{
    Holder::s_class = new ClassDesc("HooksFuzz::Holder", "Core::Object", sizeof(Holder), alignof(Holder), 0);
    Holder::s_class->construct.BindFunction(&Construct);
    Holder::s_class->destroy.BindFunction(&Destroy);
    Holder h;
    Holder::s_class->AddProperty(&h, &h.function, "function", 0, nullptr)
        .AddProperty(&h, &h.callback, "callback", 0, nullptr)
        .AddProperty(&h, &h.callbacks, "callbacks", 0, nullptr)
        .AddProperty(&h, &h.count, "count", 0, nullptr);
    ClassRegistry::Get()->AddClass(Holder::s_class);
}

}  // namespace HooksFuzz

namespace {

using HooksFuzz::Holder;

HooksFuzz::TableSymbols g_hooksFuzzSymbols;

Core::Package* NewPackage()
{
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    FuzzCheck(package != nullptr);
    package->AddRef();
    package->name = Name("*map");
    package->hook.BindFunction(&ScriptModule::InstallCurrentSerializerHooks);
    return package;
}

bool IsTopLevel(const Core::Package& package, const Core::Object* object)
{
    for (const Core::Object* child : package.children)
        if (child == object)
            return true;
    return false;
}

void CheckDelegate(const Core::Package& package, const ScriptDelegateValue& d)
{
    FuzzCheck((d.object == nullptr && d.function == 0) || (IsTopLevel(package, d.object) && d.function != 0));
}

void CheckValues(const Core::Package& package, const Core::Object* object)
{
    for (const Core::Object* child : object->children) {
        FuzzCheck(child != nullptr);
        if (child->classDesc == Holder::s_class) {
            const auto* holder = static_cast<const Holder*>(child);
            const uint32_t a = holder->function.address;
            FuzzCheck(a == 0 || (a % 0x100 == 0 && a / 0x100 <= HooksFuzz::kFunctionCount));
            CheckDelegate(package, holder->callback);
            for (const ScriptDelegateValue& d : holder->callbacks)
                CheckDelegate(package, d);
        }
        CheckValues(package, child);
    }
}

bool SameBytes(MemoryStream& a, MemoryStream& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize())) == 0;
}

// The package the seed folder gets: holders whose values name each other.
void WriteSeeds(const char* folder)
{
    ScriptModule::Get()->symbols = &g_hooksFuzzSymbols;
    for (int32_t variant = 0; variant < 3; ++variant) {
        Core::Package* package = NewPackage();
        Holder* first = static_cast<Holder*>(package->CreateObject(Name("HooksFuzz::Holder"), false));
        Holder* second = static_cast<Holder*>(package->CreateObject(Name("HooksFuzz::Holder"), false));
        if (variant > 0) {
            first->function.address = 0x200;
            first->callback = ScriptDelegateValue{second, 0x300};
            second->callbacks[1] = ScriptDelegateValue{first, 0x100};
        }
        if (variant > 1)
            second->callback = ScriptDelegateValue{second, 0x400};
        MemoryStream bytes;
        FuzzCheck(package->Save(bytes, variant == 2));
        const std::string path = std::string(folder) + "/package" + std::to_string(variant);
        FILE* out = std::fopen(path.c_str(), "wb");
        FuzzCheck(out != nullptr);
        std::fwrite(bytes.GetData(), 1, size_t(bytes.GetSize()), out);
        std::fclose(out);
        package->Release();
    }
}

bool Initialize()
{
    Core::Init(nullptr);
    if (!ClassRegistry::Get()) {
        ClassRegistry::Create();
        ObjectHeap::Init();
        CoreClasses::RegisterAll();
    }
    HooksFuzz::RegisterHolder();
    ScriptModule::Create();
    if (const char* folder = std::getenv("SCRIPT_HOOKS_FUZZ_SEEDS")) {
        WriteSeeds(folder);
        std::_Exit(0);              // past libFuzzer's exit handler, which would report a crash
    }
    return true;
}

bool HoldsHolder(const Core::Object* object)
{
    for (const Core::Object* child : object->children)
        if (child->classDesc == Holder::s_class || HoldsHolder(child))
            return true;
    return false;
}

void LoadOneWay(const uint8_t* data, size_t size)
{
    Core::Package* package = NewPackage();
    MemoryStream input = MemoryStream::FromBuffer(data, int32_t(size));
    const bool loaded = package->Load(input);
    CheckValues(*package, package);
    if (loaded) {
        MemoryStream first;
        // Without a module a hooked value never saves (a holder may load
        // without its values stored).
        const bool saved = package->Save(first, false);
        FuzzCheck(saved == (ScriptModule::Get() != nullptr || !HoldsHolder(package)));
        if (saved) {
            Core::Package* again = NewPackage();
            first.Rewind();
            FuzzCheck(again->Load(first));
            MemoryStream second;
            FuzzCheck(again->Save(second, false));
            FuzzCheck(SameBytes(first, second));
            again->Release();
        }
    }
    package->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = Initialize();
    (void)initialized;
    if (size > (1u << 24))
        return 0;
    const int32_t liveBefore = ObjectHeap::LiveCount();
    ScriptModule::Get()->symbols = &g_hooksFuzzSymbols;
    LoadOneWay(data, size);
    ScriptModule::Get()->symbols = nullptr;
    LoadOneWay(data, size);
    ScriptModule::Destroy();
    LoadOneWay(data, size);
    ScriptModule::Create();
    FuzzCheck(ObjectHeap::LiveCount() == liveBefore);
    return 0;
}
