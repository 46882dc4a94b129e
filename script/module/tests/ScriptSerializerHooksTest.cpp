// Script function pointers and delegates saved and loaded inside object
// packages through the script module's hooks: without a module, with a
// module without an engine, with a module whose symbols a test table
// answers, including every fix-up failure, and with a module whose engine
// answers them.
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/object/SerializeContext.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/TypeName.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/text/HashedName.h"
#include "script/module/ScriptModule.h"
#include "script/module/ScriptSymbols.h"
#include "script/module/tests/DoorProgram.h"
#include "script/vm/jit/VmJitX86.h"
#include "script/vm/tests/ScriptSourceRun.h"
#include "script/vm/tests/ScriptTestProgram.h"

namespace {

// A script function pointer field: a 32-bit code address (value kind 19).
struct TestFunctionPointer {
    // Zero means no function; such a pointer is saved and loaded without any symbol lookup
    // succeeding.
    uint32_t address = 0;
};

}  // namespace

// Gives AddProperty the kind and type name of the field. The specialization has to stand in the
// template's own namespace and before its first use, which is why the unnamed namespace is closed
// around it.
template <>
struct TypeName<TestFunctionPointer> {
    static constexpr int32_t kKind = TypeKind::kHooked4;
    static String Get() { return String("void function()"); }
};

// A delegate is a pair of object and function, and its kind sends it to the second hook of a
// SerializeContext, where function pointers use the first.
template <>
struct TypeName<ScriptDelegateValue> {
    static constexpr int32_t kKind = TypeKind::kHooked8;
    static String Get() { return String("void delegate()"); }
};

namespace {

// A native object with one field for each case the hooks must handle: a function pointer, a single
// delegate, and delegates inside an array.
class ScriptValueHolder : public Core::Object {
public:
    static inline ClassDesc* staticClass = nullptr;
    TestFunctionPointer function;
    ScriptDelegateValue callback{nullptr, 0};
    Array<ScriptDelegateValue> callbacks;
};

// Constructs in memory that the caller supplies, then sets the descriptor, which the constructor
// itself doesn't do.
void ConstructScriptValueHolder(void* memory)
{
    auto* object = new (memory) ScriptValueHolder();
    object->classDesc = ScriptValueHolder::staticClass;
}

// Runs the destructor only; the memory isn't freed here, matching the placement new above.
void DestroyScriptValueHolder(Core::Object* object)
{
    static_cast<ScriptValueHolder*>(object)->~ScriptValueHolder();
}

// Symbols of a made-up program: functions by name at fixed addresses,
// methods of script classes by name, a script class per object name.
class TableSymbols : public ScriptSymbols {
public:
    // The tables chain together: address 0x1000 gives "Fire", "Fire" gives index 3, and
    // FunctionAddress(3) gives 0x300. The loaded address differs from the saved one, so a test can
    // tell a value bound by name from one copied as it was.
    std::map<uint32_t, std::string> functionsAt{{0x1000, "Fire"}};
    std::map<std::string, int32_t> functionIndex{{"Fire", 3}};
    // A positive index stands for code and a negative one for a virtual slot: Open becomes 0x100 *
    // 5 = 0x500, and Slot becomes 2 * 2 + 1 = 5.
    std::map<std::string, int32_t> methodIndex{{"Open", 5}, {"Slot", -2}};
    std::map<std::string, std::string> classOfObject;

    Name FunctionNameAt(uint32_t address) override
    {
        auto found = functionsAt.find(address);
        return found == functionsAt.end() ? Name() : Name(found->second.c_str());
    }
    // The object is ignored here; only the function value picks the name, and any other value gets
    // an empty name.
    Name DelegateFunctionName(const Core::Object*, uint32_t function) override
    {
        return function == 0x2000 ? Name("Open") : function == 5 ? Name("Slot") : Name();
    }
    // Zero is the answer for an unknown name, so no function in the table may have index 0.
    int32_t FindFunction(Name name) override
    {
        auto found = functionIndex.find(name.ToString().CStr());
        return found == functionIndex.end() ? 0 : found->second;
    }
    uint32_t FunctionAddress(int32_t index) override { return index > 0 ? 0x100u * uint32_t(index) : 2u * uint32_t(-index) + 1; }
    // Besides looking the method up, it records the class and the virtual flag it was asked for,
    // so a test can check what the loading side passed in.
    int32_t FindMethodIndex(Name method, Name scriptClass, bool isVirtual) override
    {
        lastClass = scriptClass.ToString().CStr();
        lastVirtual = isVirtual;
        auto found = methodIndex.find(method.ToString().CStr());
        return found == methodIndex.end() ? 0 : found->second;
    }
    // Looked up by the object's name, which the loaded copy must share with the saved object. An
    // object without an entry has no script class, and its delegates then fail to bind.
    Name ScriptClassName(const Core::Object* object) override
    {
        auto found = classOfObject.find(object->name.ToString().CStr());
        return found == classOfObject.end() ? Name() : Name(found->second.c_str());
    }

    std::string lastClass;
    bool lastVirtual = false;
};

// Registers ScriptValueHolder by hand and offers two packages, one to save from and one to load
// into. No module exists after SetUp, since each test creates the kind it needs, and the log lines
// are collected so that tests can demand silence or exact messages.
class ScriptHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &ScriptHooksTest::Record));
        auto* desc = new ClassDesc("Test::ScriptValueHolder", "Core::Object", int32_t(sizeof(ScriptValueHolder)),
                                   int32_t(alignof(ScriptValueHolder)), 0);
        desc->construct.BindFunction(&ConstructScriptValueHolder);
        desc->destroy.BindFunction(&DestroyScriptValueHolder);
        // AddProperty gets an object and the address of a field within it, from which the field's
        // offset follows. The sample is needed only while the properties are added.
        const ScriptValueHolder sample;
        desc->AddProperty(&sample, &sample.function, "function", 1, "");
        desc->AddProperty(&sample, &sample.callback, "callback", 1, "");
        desc->AddProperty(&sample, &sample.callbacks, "callbacks", 1, "");
        ScriptValueHolder::staticClass = desc;
        ClassRegistry::Get()->AddClass(desc);
        source = NewPackage("*map");
        target = NewPackage("*map");
    }
    // The packages go first, because their holders are destroyed through the class descriptor that
    // is deleted below. The log callback and Core itself go last.
    void TearDown() override
    {
        source.Reset();
        target.Reset();
        ScriptModule::Destroy();
        delete ScriptValueHolder::staticClass;
        ScriptValueHolder::staticClass = nullptr;
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &ScriptHooksTest::Record));
        Core::Shutdown();
    }
    void Record(const String& line) { lines.emplace_back(line.CStr()); }

    // The hook is bound to a static function that works with the module current at the time of
    // saving or loading, not at the time the package is made. That lets SetUp create packages
    // before a test creates its module.
    static Ref<Core::Package> NewPackage(const char* name)
    {
        auto* package = static_cast<Core::Package*>(ClassDesc::CreateInstance(Core::Package::StaticClass()));
        package->name = Name(name);
        package->hook.BindFunction(&ScriptModule::InstallCurrentSerializerHooks);
        return Ref<Core::Package>(package);
    }
    // The pointer returned doesn't own the holder, so it must not be used once the package has
    // been replaced or reset.
    ScriptValueHolder* AddHolder(Core::Package& package)
    {
        return static_cast<ScriptValueHolder*>(package.CreateObject(Name("Test::ScriptValueHolder"), false));
    }
    // Saves source and loads the bytes into target.
    bool RoundTrip()
    {
        MemoryStream bytes;
        if (!source->Save(bytes, false))
            return false;
        // Set between the two halves, so that a failed round trip can be reported as a failed save
        // or a failed load.
        saved = true;
        bytes.Rewind();
        return target->Load(bytes);
    }
    // Children are expected in the order in which AddHolder made them, so index 0 is the first
    // holder. There is no bounds check; tests assert the count beforehand.
    ScriptValueHolder* Loaded(int32_t i) { return static_cast<ScriptValueHolder*>(target->children[i]); }

    Ref<Core::Package> source;
    Ref<Core::Package> target;
    std::vector<std::string> lines;
    bool saved = false;
};

// With nothing to turn an address into a name, null values still save and load without a log line,
// while a value with a target makes the whole Save fail.
TEST_F(ScriptHooksTest, ModuleWithoutEngineLetsOnlyValuesWithoutTargetPass)
{
    ScriptModule::Create();
    AddHolder(*source);
    ASSERT_TRUE(RoundTrip());
    ASSERT_EQ(target->children.count, 1);
    EXPECT_EQ(Loaded(0)->function.address, 0u);
    EXPECT_EQ(Loaded(0)->callback.object, nullptr);
    EXPECT_EQ(Loaded(0)->callback.function, 0u);
    EXPECT_TRUE(lines.empty()) << lines.front();

    struct Case {
        const char* what;
        uint32_t function;
        bool withObject;
    };
    constexpr Case kRefused[] = {{"function pointer with a target", 0x1000, false},
                                 {"delegate with an object", 0, true}};
    for (const Case& c : kRefused) {
        SCOPED_TRACE(c.what);
        // A fresh package for each row leaves a single holder with a single bad field, so the
        // refusal can only come from that field.
        source = NewPackage("*map");
        ScriptValueHolder* holder = AddHolder(*source);
        holder->function.address = c.function;
        if (c.withObject)
            holder->callback = ScriptDelegateValue{holder, 0x2000};
        MemoryStream bytes;
        EXPECT_FALSE(source->Save(bytes, false));
    }
}

// Having no module is stricter than having a module without an engine: here even null values can't
// be saved.
TEST_F(ScriptHooksTest, NullModuleFailsEveryHookedValue)
{
    AddHolder(*source);                          // no module: null function pointer, null delegate
    MemoryStream bytes;
    EXPECT_FALSE(source->Save(bytes, false));

    // Bytes written with a module do not load without one.
    ScriptModule::Create();
    ASSERT_TRUE(source->Save(bytes, false));
    ScriptModule::Destroy();
    bytes.Rewind();
    EXPECT_FALSE(target->Load(bytes));
}

TEST_F(ScriptHooksTest, SymbolsBindFunctionPointersAndDelegatesByName)
{
    TableSymbols symbols;
    ScriptModule::Create()->symbols = &symbols;
    ScriptValueHolder* first = AddHolder(*source);
    ScriptValueHolder* second = AddHolder(*source);
    symbols.classOfObject[second->name.ToString().CStr()] = "Door";
    first->function.address = 0x1000;
    // The delegate of the first holder points at the later child, so loading has to connect it to
    // an object that comes after it in the package.
    first->callback = ScriptDelegateValue{second, 0x2000};
    second->callback = ScriptDelegateValue{second, 5};   // odd: a virtual slot
    ASSERT_TRUE(RoundTrip());
    ASSERT_EQ(target->children.count, 2);
    EXPECT_EQ(Loaded(0)->function.address, 0x300u);     // FunctionAddress(FindFunction("Fire"))
    EXPECT_EQ(Loaded(0)->callback.object, Loaded(1));
    // The saved value was 0x2000. It was stored as the name Open, looked up in Door as index 5,
    // and came back as 0x100 * 5. Only the second holder has a class entry, so the class is that
    // of the delegate's object, not of the holder it sits in.
    EXPECT_EQ(Loaded(0)->callback.function, 0x500u);
    EXPECT_EQ(Loaded(1)->callback.object, Loaded(1));
    EXPECT_EQ(Loaded(1)->callback.function, 5u);         // slot 2 again
    EXPECT_EQ(symbols.lastClass, "Door");
    // The flag comes from the most recent method lookup, the one for the slot value 5; its low bit
    // marks it as virtual.
    EXPECT_TRUE(symbols.lastVirtual);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A compressed body cannot tell its size, so a long array grows while it is
// read and its storage moves: the values recorded for binding move with it.
TEST_F(ScriptHooksTest, DelegatesInAGrowingArrayAreBoundWhereTheyEndedUp)
{
    TableSymbols symbols;
    ScriptModule::Create()->symbols = &symbols;
    ScriptValueHolder* holder = AddHolder(*source);
    symbols.classOfObject[holder->name.ToString().CStr()] = "Door";
    constexpr int32_t kCount = 20000;            // the array's storage moves twice on the way
    for (int32_t i = 0; i < kCount; ++i)
        holder->callbacks.Add(ScriptDelegateValue{holder, 0x2000});
    MemoryStream bytes;
    ASSERT_TRUE(source->Save(bytes, true));
    bytes.Rewind();
    ASSERT_TRUE(target->Load(bytes));
    const Array<ScriptDelegateValue>& loaded = Loaded(0)->callbacks;
    ASSERT_EQ(loaded.count, kCount);
    // Counted in one number, so a fault gives a single failure instead of up to 20000. A value
    // left unbound or bound at an old storage address would not match both the object and 0x500.
    int32_t bound = 0;
    for (const ScriptDelegateValue& d : loaded)
        bound += d.object == Loaded(0) && d.function == 0x500u;
    EXPECT_EQ(bound, kCount);
    EXPECT_TRUE(lines.empty());
}

// A name that can't be resolved at load time isn't a load failure: Load still answers true, the
// value becomes null, and one line per value tells which name was lost.
TEST_F(ScriptHooksTest, FixupsThatFindNothingClearTheValueAndSaySo)
{
    TableSymbols symbols;
    ScriptModule::Create()->symbols = &symbols;
    ScriptValueHolder* holder = AddHolder(*source);
    holder->function.address = 0x1000;
    holder->callback = ScriptDelegateValue{holder, 0x2000};   // its object has no script class
    MemoryStream bytes;
    ASSERT_TRUE(source->Save(bytes, false));

    // The bytes hold the name Fire and not its address, so removing the name from the table is
    // enough to make the fix-up fail.
    symbols.functionIndex.clear();                           // the program changed before the load
    bytes.Rewind();
    ASSERT_TRUE(target->Load(bytes));
    EXPECT_EQ(Loaded(0)->function.address, 0u);
    EXPECT_EQ(Loaded(0)->callback.object, nullptr);
    EXPECT_EQ(Loaded(0)->callback.function, 0u);
    EXPECT_EQ(lines, (std::vector<std::string>{"function fixup failed for Fire",
                                               "delegate fixup failed for function Open"}));

    // The same bytes with the engine gone: every fix-up fails.
    lines.clear();
    ScriptModule::Get()->symbols = nullptr;
    // A new target starts without children, so the second load isn't mixed with the results of the
    // first.
    target = NewPackage("*map");
    bytes.Rewind();
    ASSERT_TRUE(target->Load(bytes));
    EXPECT_EQ(lines.size(), 2u);
}

// Calls the hooks directly on a stream, without a package, to show that skipping consumes exactly
// as many bytes as saving wrote.
TEST_F(ScriptHooksTest, SkipHooksPassOverWhatTheSaveHooksWrote)
{
    TableSymbols symbols;
    ScriptModule* module = ScriptModule::Create();
    module->symbols = &symbols;
    ScriptValueHolder* holder = AddHolder(*source);
    const TestFunctionPointer pointer{0x1000};
    // One null and one filled delegate, so that both forms are passed over.
    const ScriptDelegateValue delegates[] = {{nullptr, 0}, {holder, 0x2000}};

    SerializeContext writing;
    ScriptModule::InstallSerializerHooks(module, &writing);
    MemoryStream bytes;
    bytes.SetContext(&writing);
    // Index 0 is the hook for function pointers and index 1 the one for delegates. The skip calls
    // further down must follow the same order, as the stream is read in sequence.
    ASSERT_TRUE(writing.saveHooks[0].Invoke(&pointer, &bytes));
    for (const ScriptDelegateValue& d : delegates)
        ASSERT_TRUE(writing.saveHooks[1].Invoke(&d, &bytes));
    bytes.SetContext(nullptr);

    SerializeContext reading;
    ScriptModule::InstallSerializerHooks(module, &reading);
    bytes.Rewind();
    bytes.SetContext(&reading);
    EXPECT_TRUE(reading.skipHooks[0].Invoke(&bytes));
    EXPECT_TRUE(reading.skipHooks[1].Invoke(&bytes));
    EXPECT_TRUE(reading.skipHooks[1].Invoke(&bytes));
    // Skipping too little or too much would leave the position somewhere other than the end.
    EXPECT_EQ(bytes.Tell(), bytes.Size());
    EXPECT_FALSE(reading.skipHooks[0].Invoke(&bytes));      // nothing left
    // `reading` is declared after `bytes` and so is destroyed first; the stream must not keep a
    // pointer to it.
    bytes.SetContext(nullptr);
}

TEST_F(ScriptHooksTest, AnEngineBindsWhatItsProgramNames)
{
    DoorProgram doors;
    ScriptTestProgram& program = doors.program;
    uint32_t* vtable = doors.vtable;
    const uint32_t fire = doors.fire;
    const uint32_t shut = doors.shut;
    // A virtual method is written as 2 * slot + 1, so slot 1 becomes 3, and the odd value can't be
    // mistaken for an even code address.
    constexpr uint32_t kOpenSlot = 2 * 1 + 1;

    ScriptValueHolder::staticClass->SetInstanceBinding(vtable);   // every holder made now is a Door
    ScriptModule::Create()->SetEngine(Ref<ScriptEngine>(&program.Engine()));
    ScriptValueHolder* first = AddHolder(*source);
    ScriptValueHolder* second = AddHolder(*source);
    first->function.address = fire;
    // The two delegates cover both forms, Open through its slot and Shut through its address, and
    // the holders refer to each other.
    first->callback = ScriptDelegateValue{second, kOpenSlot};
    second->callback = ScriptDelegateValue{first, shut};
    const bool loaded = RoundTrip();
    // Copied before the clean-up, so that lines logged while the module is destroyed don't count
    // against the load.
    const std::vector<std::string> loadLines = lines;

    // Script destructors are not part of this program: the holders end as native objects.
    for (Core::Package* package : {source.Get(), target.Get()})
        for (Core::Object* child : package->children)
            child->scriptBinding = nullptr;
    ScriptValueHolder::staticClass->SetInstanceBinding(nullptr);
    ScriptModule::Destroy();                                 // the engine goes before its program

    // The assertions wait until the clean-up is done, because a failing ASSERT returns from the
    // test at once and would skip it.
    ASSERT_TRUE(loaded);
    ASSERT_EQ(target->children.count, 2);
    // Saving and loading use the same program here, so each value must come back unchanged, unlike
    // with the test table.
    EXPECT_EQ(Loaded(0)->function.address, fire);
    EXPECT_EQ(Loaded(0)->callback.object, Loaded(1));
    EXPECT_EQ(Loaded(0)->callback.function, kOpenSlot);
    EXPECT_EQ(Loaded(1)->function.address, 0u);
    EXPECT_EQ(Loaded(1)->callback.object, Loaded(0));
    EXPECT_EQ(Loaded(1)->callback.function, shut);
    EXPECT_TRUE(loadLines.empty()) << loadLines.front();
}

// A compiled program, translated to machine code in mode 0: functions and
// final methods are machine addresses there, and the hooks name and bind
// them as they do the interpreter's code addresses.
TEST_F(ScriptHooksTest, ACompiledEngineBindsMachineAddressesInModeZero)
{
    const char* const kDoorSource =
        "class Door { int opened; void Open() { opened += 1; } final void Shut() { opened -= 1; } }\n"
        "void Fire() { }\n";
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease}) {
        SCOPED_TRACE(mode);
        // SetUp runs once for the whole test, so each mode has to start with its own packages, an
        // empty log and a cleared flag.
        source = NewPackage("*map");
        target = NewPackage("*map");
        lines.clear();
        saved = false;
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(kDoorSource)) << run.messages;
        ScriptEngine& engine = *run.engine;
        uint32_t* vtable = engine.FindClassVtable(Name("Door"));
        ASSERT_NE(vtable, nullptr);
        const uint32_t fire = engine.GetFunctionAddress(engine.FindFunction(HashedName("Fire")));
        // Open can be overridden and is asked for as virtual, which gives an odd slot value. Shut
        // is final and is asked for as not virtual, which gives the address of its code.
        const uint32_t open = engine.GetFunctionAddress(engine.FindMethodIndex(HashedName("Open"), Name("Door"), true));
        const uint32_t shut = engine.GetFunctionAddress(engine.FindMethodIndex(HashedName("Shut"), Name("Door"), false));
        EXPECT_EQ(open & 1, 1u) << "a virtual method is named by its slot";
        // Only the JIT mode has machine code to search. There both addresses must belong to known
        // translated functions, while Open isn't looked up because its value is a slot.
        if (mode == ScriptEngine::kModeJit) {
            ASSERT_TRUE(engine.jit);
            EXPECT_GE(engine.jit->FindFunction(fire), 0);
            EXPECT_GE(engine.jit->FindFunction(shut), 0);
        }

        ScriptValueHolder::staticClass->SetInstanceBinding(vtable);   // every holder made now is a Door
        ScriptModule::Create()->SetEngine(run.engine);
        ScriptValueHolder* first = AddHolder(*source);
        ScriptValueHolder* second = AddHolder(*source);
        first->function.address = fire;
        first->callback = ScriptDelegateValue{second, open};
        second->callback = ScriptDelegateValue{first, shut};
        const bool loaded = RoundTrip();
        const std::vector<std::string> loadLines = lines;

        // The holders end as native objects: their script part was never constructed.
        for (Core::Package* package : {source.Get(), target.Get()})
            for (Core::Object* child : package->children)
                child->scriptBinding = nullptr;
        ScriptValueHolder::staticClass->SetInstanceBinding(nullptr);
        // The next mode creates its own module, so this one, with its engine, has to go before the
        // loop continues.
        ScriptModule::Destroy();

        // Names the half that failed and adds the first logged line if there is one.
        ASSERT_TRUE(loaded) << (saved ? "load" : "save") << (loadLines.empty() ? "" : ": " + loadLines.front());
        ASSERT_EQ(target->children.count, 2);
        EXPECT_EQ(Loaded(0)->function.address, fire);
        EXPECT_EQ(Loaded(0)->callback.object, Loaded(1));
        EXPECT_EQ(Loaded(0)->callback.function, open);
        EXPECT_EQ(Loaded(1)->function.address, 0u);
        EXPECT_EQ(Loaded(1)->callback.object, Loaded(0));
        EXPECT_EQ(Loaded(1)->callback.function, shut);
        EXPECT_TRUE(loadLines.empty()) << loadLines.front();
    }
}

}  // namespace
