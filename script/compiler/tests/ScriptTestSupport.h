#pragma once
// Test support of the script compiler: parsing a source held in memory with
// every message recorded, and a printer of trees as kinds, texts and children.
#include <memory>
#include <string>
#include <vector>

#include "script/compiler/ScriptParser.h"

namespace ScriptTest {

// A parser whose errors and warnings are recorded in the default formats.
class RecordingParser {
public:
    RecordingParser();

    // The source under that name; imports come through the file system.
    AstPtr Parse(const std::string& source, const char* name = "test.script");
    // Parsed and appended to the program list, as the engine does.
    bool ParseAndAppend(const std::string& source, const char* name = "test.script");
    std::string Messages() const;                  // every message, one per line

    ScriptParser parser;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// KIND(child, child): AST_ and OP_/UOP_ prefixes dropped; names print their
// text (with their children in parentheses), int constants their value,
// strings in quotes.
std::string PrintTree(const AstNode* node);
std::string PrintChildren(const AstNode* node);    // the children, separated by "; "

// The function body of the first function of a program.
const AstNode* FirstFunctionBody(const AstNode* program);
const AstNode* FindKind(const AstNode* root, uint16_t kind);  // depth first, root included

}  // namespace ScriptTest
