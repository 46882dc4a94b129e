/*
 * Keeps the variables on one global list and turns their values into text and back. Constructors
 * link variables while their name strings are still empty; CVarRegistry::Create later resets each
 * one and copies the list's pointers into the registry. Loading goes from LoadConfig through
 * ParseConfig and Find to the variable's own Parse. Lookups walk the list but WriteAll walks the
 * registry, so a variable linked after Create is not written.
 */
#include "core/system/CVar.h"

#include <climits>
#include <cstring>

#include "core/lex/Lexer.h"
#include "core/io/MemoryStream.h"
#include "core/io/Stream.h"

namespace {

// Constant-initialised, so they are ready before any variable's constructor.
CVar* g_head = nullptr;
CVar* g_tail = nullptr;
int32_t g_count = 0;
CVarRegistry* g_cvarRegistry = nullptr;

}  // namespace

// The name pointer is stored, not copied, and Reset reads it later, so the text must stay alive.
CVar::CVar(const char* name, int32_t flags) : name_(name), flags_(flags)
{
    Link();
}

CVar::~CVar() = default;

void CVar::Link()
{
    prev_ = g_tail;
    next_ = nullptr;
    if (g_tail)
        g_tail->next_ = this;
    else
        g_head = this;
    g_tail = this;
    ++g_count;
}

// The variable must not be on the list yet: linking the tail a second time would point its next_
// at itself, and a walk would never end.
void CVar::Register(CVar* variable)
{
    variable->Link();
}

CVar* CVar::First()
{
    return g_head;
}

int32_t CVar::Count()
{
    return g_count;
}

String CVar::ToString(bool useDefault)
{
    MemoryStream text;
    if (!WriteValue(text, useDefault))
        return String();
    return text.ToString();
}

bool CVar::Parse(Lexer&)
{
    return false;
}

bool CVar::WriteNameAndEquals(Stream& stream)
{
    return (nameString_.IsEmpty() || stream.WriteAll(nameString_.CStr(), nameString_.Length())) &&
           stream.WriteAll(" = ", 3);
}

bool CVar::WriteNameValue(Stream& stream)
{
    return WriteNameAndEquals(stream);
}

bool CVar::WriteValue(Stream&, bool)
{
    return false;
}

void CVar::Reset()
{
    nameString_ = name_;
}

void CVar::Clear()
{
    nameString_.Clear();
}

CVar* CVar::Find(const String& name)
{
    for (CVar* variable = g_head; variable; variable = variable->next_) {
        if (variable->nameString_ == name)
            return variable;
    }
    return nullptr;
}

Array<CVar*> CVar::FindByPrefix(const String& prefix)
{
    Array<CVar*> found;
    for (CVar* variable = g_head; variable; variable = variable->next_) {
        if ((variable->flags_ & FlagHidden) == 0 && variable->nameString_.StartsWith(prefix))
            found.Add(variable);
    }
    return found;
}

// Without a registry nothing is written and the result is still true. With mask 1, flags 4 give 4
// & 1 = 0, so that variable is skipped.
bool CVar::WriteAll(Stream& stream, int32_t mask)
{
    if (!g_cvarRegistry)
        return true;
    for (CVar* variable : g_cvarRegistry->GetVariables()) {
        if (mask != 0 && (variable->flags_ & mask) == 0)
            continue;
        if (!variable->WriteNameValue(stream) || !stream.WriteAll("\n", 1))
            return false;
    }
    return true;
}

namespace {

// An identifier or a keyword, appended to name.
bool ReadNamePart(Lexer& lexer, String& name)
{
    Token part;
    lexer.Next(part);
    part.KeywordToIdentifier();
    if (part.kind != TokenIdentifier)
        return false;
    name.Append(part.Text(), part.Text() + part.length);
    return true;
}

// Identifiers joined by ".", kept with their dots.
bool ReadName(Lexer& lexer, String& name)
{
    if (!ReadNamePart(lexer, name))
        return false;
    Token next;
    // Scan only looks ahead, so the token after the name, such as "=", is left for the caller.
    while (lexer.Scan(next) == TokenDot) {
        lexer.Next(next);
        name += ".";
        if (!ReadNamePart(lexer, name))
            return false;
    }
    return true;
}

}  // namespace

bool CVar::ParseConfig(Lexer& lexer)
{
    Token token;
    String name;
    while (lexer.Scan(token) != TokenEnd) {
        if (!ReadName(lexer, name) || lexer.Next(token) != TokenAssign)
            return false;
        CVar* variable = Find(name);
        if (!variable || !variable->Parse(lexer))
            return false;
        // ReadNamePart appends, so without this the second statement would look up both names run
        // together, such as "s_musicvols_soundvol".
        name.Clear();
    }
    return true;
}

bool CVar::LoadConfig(Stream& stream, const String& sourceName)
{
    Lexer lexer(Lexer::ModeDefinition);
    lexer.Open(stream, sourceName);
    return ParseConfig(lexer);
}

bool CVar::ConfigMatches(Stream& current, int32_t mask)
{
    MemoryStream text;
    Array<uint8_t> content;
    if (!WriteAll(text, mask) || !current.ReadAll(content, 0, INT32_MAX))
        return false;
    // Equal sizes are required before memcmp, which would otherwise read past the shorter text;
    // empty content skips it, since memcmp needs valid pointers even for length zero.
    return content.count == text.GetSize() &&
           (content.count == 0 || std::memcmp(content.items, text.GetData(), size_t(content.count)) == 0);
}

void CVarRegistry::Create()
{
    if (g_cvarRegistry)
        return;
    g_cvarRegistry = new CVarRegistry();
    g_cvarRegistry->variables_.Reserve(g_count);
    for (CVar* variable = g_head; variable; variable = variable->GetNext()) {
        variable->Reset();
        g_cvarRegistry->variables_.Add(variable);
    }
}

void CVarRegistry::Destroy()
{
    // Walks the list, not the registry, so variables linked after Create are cleared too. Deleting
    // the registry frees only its pointers; a later Create can reset the same variables.
    for (CVar* variable = g_head; variable; variable = variable->GetNext())
        variable->Clear();
    delete g_cvarRegistry;
    g_cvarRegistry = nullptr;
}

CVarRegistry* CVarRegistry::Get()
{
    return g_cvarRegistry;
}

CVarRegistry::~CVarRegistry() = default;
