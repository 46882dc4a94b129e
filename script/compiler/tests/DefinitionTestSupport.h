#pragma once
// Test support of struct and class definitions: a small source compiled
// through the parser, resolution and the compile passes up to a chosen one,
// with every message recorded and the built types found by name.
#include <string>

#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace ScriptTest {

class DefinitionBuild {
public:
    // The root class every source may derive from ("__intrinsic class object { }").
    static const char* const kObjectSource;

    DefinitionBuild();

    // Parsed after the object class, resolved, then the passes in the
    // driver's order up to the named one; false at the first failure.
    bool Resolve(const std::string& source);
    bool Check(const std::string& source);          // through the types pass
    bool Prepare(const std::string& source);        // and the preparation pass
    bool Finalize(const std::string& source);       // and the virtual tables

    DataType* Type(const char* name) const;         // a struct or class by its full name
    // The nth identifier (from 0, depth first) that names `name` outside declarations.
    AstNode* FindIdentifier(const char* name, int32_t nth) const;
    AstNode* FindFunction(const char* name) const;  // the first function of that name
    AstNode* Root() const { return recorder.parser.ProgramList(); }
    // The parser's messages, then the compiler's.
    std::string Messages() const;

    // Declared in this order so that the tree goes before the types it names.
    TestEngine engine;
    RecordingParser recorder;
    ScriptCompiler& compiler;
};

}  // namespace ScriptTest
