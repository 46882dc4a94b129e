#include "core/lex/Preprocessor.h"

#include <utility>

#include "core/io/File.h"
#include "core/io/VfsFile.h"

namespace {


bool IsBlank(char c) { return uint8_t(c) < 33; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

const char* SkipBlanks(const char* at, const char* end)
{
    while (at < end && IsBlank(*at))
        ++at;
    return at;
}

// [A-Za-z_][A-Za-z0-9_]* at the cursor after blanks; empty when none.
StringView ReadName(const char*& at, const char* end)
{
    at = SkipBlanks(at, end);
    const char* begin = at;
    if (at < end && IsNameStart(*at))
        while (at < end && IsNameChar(*at))
            ++at;
    return StringView(begin, int32_t(at - begin));
}

Path FolderOf(const String& path) { return Path(path).Append(String("..")); }

}  // namespace

bool Preprocessor::HandleDirective(int32_t depth)
{
    const char* end = directiveText_.end();
    const char* at = directiveText_.begin() + 1;
    const String name(ReadName(at, end));
    if (name.IsEmpty()) {
        Error("invalid directive (missing identitifer)", directiveLine_);
        return false;
    }
    // Written before the directive, they must lead back to its first line,
    // which the collection has already counted past.
    if (!(name == firstDirective_))
        WritePendingDefinitions(directiveLine_);
    if (onDirective.Invoke(*this, name, DirectiveText()))
        return true;
    if (name == "include")
        return HandleInclude(at, depth);
    if (name == "pragma")
        HandlePragma(at);
    else
        Write(directiveText_.items, directiveText_.count);
    return true;
}

// "once" leaves only the directive's line feeds, so lines stay in step.
void Preprocessor::HandlePragma(const char* at)
{
    if (ReadName(at, directiveText_.end()) == StringView("once")) {
        onceSet_.Add(includeName_);
        WriteDirectiveLineFeeds();
    } else {
        Write(directiveText_.items, directiveText_.count);
    }
}

bool Preprocessor::HandleInclude(const char* at, int32_t depth)
{
    String name;
    bool angleBrackets = false;
    if (!ReadIncludeName(at, name, angleBrackets)) {
        Error("bad include format", directiveLine_);
        return false;
    }
    PushInclude();
    fileName_ = name;
    line_ = 1;
    String opened = name;
    Ref<Stream> stream = openFile.Invoke(opened, directory_, angleBrackets);
    if (!stream) {
        if (!missingIncludeAsError_) {
            Error("cannot open file");
            return false;
        }
        PopInclude();
        WriteFormat("#error include %s not found", name.CStr());
        WriteDirectiveLineFeeds();
        return true;
    }
    // A skipped include still stands for the directive's lines: without
    // them every later line number would be off.
    if (onceSet_.Contains(opened)) {
        PopInclude();
        WriteDirectiveLineFeeds();
        return true;
    }
    directory_ = FolderOf(opened);
    includeName_ = opened;
    WriteFullLine();
    if (!ReadFile(std::move(stream), depth + 1))
        return false;
    PopInclude();
    WriteFullLine();
    return true;
}

// <name> or "name" after blanks; the name never spans or holds control bytes
// (a line end, a NUL), which no file name has and an "#error" line could not
// carry.
bool Preprocessor::ReadIncludeName(const char*& at, String& name, bool& angleBrackets)
{
    const char* end = directiveText_.end();
    at = SkipBlanks(at, end);
    if (at == end || (*at != '<' && *at != '"'))
        return false;
    angleBrackets = *at == '<';
    const char close = angleBrackets ? '>' : '"';
    const char* begin = ++at;
    while (at < end && *at != close) {
        if (uint8_t(*at) < 32)
            return false;
        ++at;
    }
    if (at == end)
        return false;
    name = String(begin, at);
    ++at;
    return true;
}

void Preprocessor::PushInclude() { includeStack_.Add(IncludeEntry{fileName_, line_, includeName_, directory_}); }

void Preprocessor::PopInclude()
{
    IncludeEntry& top = includeStack_.Last();
    fileName_ = std::move(top.fileName);
    line_ = top.line;
    includeName_ = std::move(top.includeName);
    directory_ = std::move(top.directory);
    includeStack_.RemoveAt(includeStack_.count - 1);
}

// Include paths are joined with the name as written, and the name becomes the
// path that opened, so that the file's own quoted includes resolve against
// the folder it really lies in.
Ref<Stream> Preprocessor::OpenFromVfs(String& name, const Path& directory, bool angleBrackets)
{
    String first = name;
    if (angleBrackets)
        first = Path(name).GetString();
    else if (!directory.IsEmpty())
        first = Path(directory).Append(name).GetString();
    Ref<VfsFile> file(new VfsFile);
    if (!file)
        return nullptr;
    if (file->Open(first, File::ModeRead, File::ShareAll)) {
        name = first;
        return Ref<Stream>(file.Get());
    }
    for (const Path& includePath : includePaths_) {
        const String candidate = Path(includePath).Append(name).GetString();
        if (file->Open(candidate, File::ModeRead, File::ShareAll)) {
            name = candidate;
            return Ref<Stream>(file.Get());
        }
    }
    return nullptr;
}
