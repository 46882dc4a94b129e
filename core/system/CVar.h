#pragma once
// Console variables: the engine's settings. Each is a static object that
// links itself at the tail of one global list while static objects are
// constructed; CVarRegistry::Create (Core start-up) then gives every variable
// its name string and default, and CVarRegistry::Destroy (Core shut-down)
// clears them. Until then an int or float reads 0 and a string is empty.
//
// Variables flagged FlagSave are written to "user.cfg" as lines of the name,
// " = " and the value. Not synchronised: the list is built on one thread
// before main, the registry on the main thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/text/String.h"

class Lexer;
class Stream;

class CVar {
public:
    static constexpr int32_t FlagSave = 1;       // written to "user.cfg"
    static constexpr int32_t FlagHidden = 4;     // left out of FindByPrefix

    CVar(const char* name, int32_t flags);       // links at the tail of the global list
    CVar(const CVar&) = delete;
    CVar& operator=(const CVar&) = delete;
    virtual ~CVar();                             // never unlinks: variables live until process exit

    virtual String ToString(bool useDefault);    // WriteValue's text; empty when it fails
    virtual bool Parse(Lexer& lexer);            // the value of a statement; calls onChange
    virtual bool WriteNameValue(Stream& stream); // "name = value"
    virtual bool WriteValue(Stream& stream, bool useDefault);
    virtual void Reset();                        // name string and default value
    virtual void Clear();                        // empties name string and value

    static void Register(CVar* variable);        // links a variable built another way
    int32_t GetFlags() const { return flags_; }
    const char* GetName() const { return name_; }
    const String& GetNameString() const { return nameString_; }
    CVar* GetNext() const { return next_; }

    static CVar* First();                        // head of the global list
    static int32_t Count();                      // variables constructed
    static CVar* Find(const String& name);       // by name string, first in list order
    static Array<CVar*> FindByPrefix(const String& prefix);  // without FlagHidden, in list order
    // Each registered variable whose flags share a bit with mask (0: all) as
    // "name = value\n"; false at the first incomplete write.
    static bool WriteAll(Stream& stream, int32_t mask);
    // Statements "name = value" up to the end of the input; line breaks and
    // spacing are free, "//" and "/* */" are comments. A name is identifiers
    // (keywords included) joined by "."; an int is an integer literal with an
    // optional sign (its low 32 bits), a float a floating-point or integer
    // literal, or the "inf" or "nan" that saving writes for values without
    // digits, with an optional sign; a string a literal in double or single
    // quotes. False at the first statement that is malformed, names no
    // variable or has a value of the wrong form (the statements before it
    // stay applied). The lexer reads definition-file tokens
    // (Lexer::ModeDefinition).
    static bool ParseConfig(Lexer& lexer);
    static bool LoadConfig(Stream& stream, const String& sourceName);  // ParseConfig over the stream's text
    // The text WriteAll would produce with mask equals the content of current
    // (read from its start), so saving would change nothing.
    static bool ConfigMatches(Stream& current, int32_t mask);
    // path under the user folder; written (through a temporary file) only
    // when its content would change. True also when nothing had to change.
    static bool SaveConfigFile(const String& path, int32_t mask);
    // path under the user folder, else path as given, both through the
    // virtual file system; LoadConfig's result, false when neither opens.
    static bool LoadConfigFile(const String& path);

protected:
    bool WriteNameAndEquals(Stream& stream);     // name string, then " = "

private:
    void Link();
    CVar* prev_ = nullptr;
    CVar* next_ = nullptr;
    const char* name_;
    String nameString_;
    int32_t flags_;
};

// The typed variables: one template over the value type's rules (the traits
// below). The default is kept as given and copied into the value by Reset;
// Clear empties the value and unbinds onChange.
template <typename Traits>
class CVarTyped : public CVar {
public:
    using Value = typename Traits::Value;
    using Default = typename Traits::Default;

    CVarTyped(const char* name, Default defaultValue, int32_t flags = 0) : CVar(name, flags), default_(defaultValue) {}
    bool Parse(Lexer& lexer) override
    {
        if (!Traits::Parse(lexer, value))
            return false;
        onChange.Invoke();
        return true;
    }
    bool WriteNameValue(Stream& stream) override { return WriteNameAndEquals(stream) && WriteValue(stream, false); }
    bool WriteValue(Stream& stream, bool useDefault) override
    {
        return useDefault ? Traits::Write(stream, Value(default_)) : Traits::Write(stream, value);
    }
    void Reset() override
    {
        CVar::Reset();
        value = default_;
    }
    void Clear() override
    {
        value = Value();
        onChange.Reset();
        CVar::Clear();
    }
    Default GetDefault() const { return default_; }

    Delegate<void()> onChange;                   // after every successful Parse
    Value value = Value();

private:
    Default default_;
};

// An integer literal with an optional sign (its low 32 bits); "%d".
struct CVarIntTraits {
    using Value = int32_t;
    using Default = int32_t;
    static bool Parse(Lexer& lexer, int32_t& value);
    static bool Write(Stream& stream, const int32_t& value);
};

// A floating-point or integer literal with an optional sign; "%g".
struct CVarFloatTraits {
    using Value = float;
    using Default = float;
    static bool Parse(Lexer& lexer, float& value);
    static bool Write(Stream& stream, const float& value);
};

// A literal in double or single quotes; written in double quotes, escaped.
struct CVarStringTraits {
    using Value = String;
    using Default = const char*;
    static bool Parse(Lexer& lexer, String& value);
    static bool Write(Stream& stream, const String& value);
};

using CVarInt = CVarTyped<CVarIntTraits>;
using CVarFloat = CVarTyped<CVarFloatTraits>;
using CVarString = CVarTyped<CVarStringTraits>;

// The variables in list order, from Core start-up to Core shut-down.
class CVarRegistry {
public:
    static void Create();                        // resets every variable; nothing when it exists
    static void Destroy();                       // clears every variable of the list
    static CVarRegistry* Get();                  // null outside start-up and shut-down
    virtual ~CVarRegistry();
    const Array<CVar*>& GetVariables() const { return variables_; }

private:
    CVarRegistry() = default;
    Array<CVar*> variables_;
};
