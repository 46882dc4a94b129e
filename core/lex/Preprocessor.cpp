/*
 * Copies a file into one output text, replacing each include by the text of the file it names.
 * Process resets the run's state and opens the first file; ReadFile loads a file whole and Scan
 * walks it byte by byte, copying text, quotes and comments to output_ and gathering each directive
 * into directiveText_ for HandleDirective. An include comes back through ReadFile one level
 * deeper, so nested files share output_, line_, fileName_ and the directive buffer. Definitions
 * and include paths must be added before Process, and GetOutput is read after it.
 */
#include "core/lex/Preprocessor.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Bytes copied in runs: none of them can start a line end, quoted text, a
// comment or a directive.
bool IsOrdinary(char c)
{
    // The cast makes bytes from 128 up, as in UTF-8 text, count as ordinary; as a signed char they
    // would be negative and fail the test.
    return uint8_t(c) > 32 && c != '"' && c != '\'' && c != '/' && c != '#';
}

}  // namespace

Preprocessor::Preprocessor(const PreprocessorConfig& config)
    : firstDirective_(config.firstDirective),
      lineOffset_(config.lineOffset),
      missingIncludeAsError_(config.missingIncludeAsError),
      fileNumbers_(config.fileNumbers),
      emitLine_(config.emitLine)
{
    openFile.BindMethod(this, &Preprocessor::OpenFromVfs);
}

void Preprocessor::AddDefinitions(const String& list)
{
    for (const String& part : list.Split(',')) {
        // "a=b=c" keeps the later pieces, each after one space: value "b c".
        const Array<String> pieces = part.Split('=', true);
        Definition definition{pieces[0], pieces.count > 1 ? pieces[1] : String()};
        for (int32_t i = 2; i < pieces.count; ++i) {
            definition.value += " ";
            definition.value += pieces[i];
        }
        definitions_.Add(definition);
    }
}

void Preprocessor::AddDefinition(const String& name, const String& value) { definitions_.Add(Definition{name, value}); }

bool Preprocessor::Process(const String& path)
{
    // A run that failed inside an include leaves its entries on the stack, so the state is cleared
    // here rather than at the end. Definitions and include paths are kept, being the caller's
    // input.
    includeStack_.Clear();
    onceSet_.Clear();
    fileNumberMap_.Clear();
    output_.Clear();
    output_.Reserve(kMinOutputCapacity);
    // Registering the first file before anything is scanned gives it number 0, whatever its
    // includes add later.
    if (fileNumbers_)
        fileNumberMap_.FindOrAdd(path);
    fileName_ = path;
    line_ = 1;
    // The opener may rewrite its argument, so it gets a copy: fileName_ keeps the caller's
    // spelling for reports and line directives, while includeName_ takes the opened path.
    String name = path;
    Ref<Stream> stream = openFile.Invoke(name, Path(), false);
    if (!stream) {
        Error("cannot open file");
        return false;
    }
    includeName_ = name;
    directory_ = Path(name).Append(String(".."));
    return ReadFile(std::move(stream), 0);
}

bool Preprocessor::ReadFile(Ref<Stream> stream, int32_t depth)
{
    if (depth > kMaxIncludeDepth) {
        Error("include nesting too deep");
        return false;
    }
    Array<uint8_t> data;
    if (!stream->ReadAll(data, 1, kMaxFileSize)) {
        Error("cannot read file");
        return false;
    }
    // Scan may recurse into further includes, so this reference is dropped first instead of being
    // held through all of them.
    stream.Reset();
    // Every line, the last one too, ends in a line end, so a directive or a
    // comment always finds its end.
    if (data.IsEmpty() || !IsLineEnd(char(data.Last())))
        data.Add('\n');
    const char* begin = reinterpret_cast<const char*>(data.items);
    Cursor cursor{begin, begin + data.count};
    // A UTF-8 byte order mark is stepped over. Left in, its bytes would count as text and draw the
    // pending definitions out ahead of the first directive.
    if (data.count >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        cursor.at += 3;
    return Scan(cursor, depth);
}

// Comments count as blanks here: the definitions belong after a leading
// comment just as after leading blank lines, and must not be lost when the
// text holds no directive.
bool Preprocessor::Scan(Cursor& cursor, int32_t depth)
{
    bool significant = false;
    while (cursor.at < cursor.end) {
        const char byte = *cursor.at;
        const char next = cursor.at + 1 < cursor.end ? cursor.at[1] : '\0';
        if (TakeLineEnd(cursor)) {
            Write('\n');
        } else if (uint8_t(byte) <= 32) {
            Write(byte);
            ++cursor.at;
        } else if (byte == '"' || byte == '\'') {
            CopyQuoted(cursor);
        } else if (byte == '/' && next == '/') {
            CopyLineComment(cursor);
        } else if (byte == '/' && next == '*') {
            CopyBlockComment(cursor);
        } else if (byte == '#') {
            significant = true;
            CollectDirective(cursor);
            if (!HandleDirective(depth))
                return false;
            WritePendingDefinitions();
        } else {
            if (!significant) {
                significant = true;
                WritePendingDefinitions();
            }
            // The first byte is taken untested, because a lone '/' also lands here and must move
            // the cursor on: "a/b" is copied as the runs "a" and "/b".
            const char* run = cursor.at++;
            while (cursor.at < cursor.end && IsOrdinary(*cursor.at))
                ++cursor.at;
            Write(run, int32_t(cursor.at - run));
        }
    }
    return true;
}

bool Preprocessor::TakeLineEnd(Cursor& cursor)
{
    // The caller must make sure that a byte is left at the cursor. CR LF is consumed as a pair and
    // counts as one line.
    if (*cursor.at == '\r') {
        ++cursor.at;
        if (cursor.at < cursor.end && *cursor.at == '\n')
            ++cursor.at;
    } else if (*cursor.at == '\n') {
        ++cursor.at;
    } else {
        return false;
    }
    ++line_;
    return true;
}

// A backslash takes the next byte with it, so an escaped quote does not end
// the text and an escaped line end draws no warning.
void Preprocessor::CopyQuoted(Cursor& cursor)
{
    const int32_t firstLine = line_;
    const char quote = *cursor.at++;
    Write(quote);
    while (cursor.at < cursor.end) {
        const char byte = *cursor.at;
        if (byte == quote) {
            Write(byte);
            ++cursor.at;
            return;
        }
        if (byte == '\\' && cursor.at + 1 < cursor.end) {
            Write(byte);
            ++cursor.at;
            if (TakeLineEnd(cursor))
                Write('\n');
            else
                Write(*cursor.at++);
        } else {
            // Saved first, since TakeLineEnd moves line_ on and the warning belongs to the line
            // that was broken off.
            const int32_t lineOfText = line_;
            if (TakeLineEnd(cursor)) {
                Write('\n');
                Warning("newline in string constant", lineOfText);
            } else {
                Write(byte);
                ++cursor.at;
            }
        }
    }
    Warning("unterminated string constant", firstLine);
    // Closes the text in the output, so that what an including file adds next does not continue
    // the string.
    Write(quote);
}

void Preprocessor::CopyLineComment(Cursor& cursor)
{
    while (cursor.at < cursor.end) {
        const char byte = *cursor.at;
        // The continued line still belongs to the comment; without this case a '#' on it would
        // start a directive.
        if (byte == '\\' && cursor.at + 1 < cursor.end && IsLineEnd(cursor.at[1])) {
            Write(byte);
            ++cursor.at;
            TakeLineEnd(cursor);
            Write('\n');
        } else if (TakeLineEnd(cursor)) {
            Write('\n');
            return;
        } else {
            Write(byte);
            ++cursor.at;
        }
    }
}

// The search for the closing pair starts at the opening star, so "/*/" is a
// complete comment.
void Preprocessor::CopyBlockComment(Cursor& cursor)
{
    const int32_t firstLine = line_;
    Write(cursor.at, 1);
    cursor.at += 1;
    while (cursor.at < cursor.end) {
        if (cursor.at[0] == '*' && cursor.at + 1 < cursor.end && cursor.at[1] == '/') {
            Write(cursor.at, 2);
            cursor.at += 2;
            return;
        }
        if (TakeLineEnd(cursor)) {
            Write('\n');
        } else {
            Write(*cursor.at);
            ++cursor.at;
        }
    }
    Warning("unterminated multi-line comment", firstLine);
}

void Preprocessor::CollectDirective(Cursor& cursor)
{
    directiveText_.Clear();
    // line_ is past the directive once it is collected, so its first line is kept for errors.
    // Directives of an included file overwrite both this and directiveText_; HandleInclude must
    // not use them after its ReadFile call.
    directiveLine_ = line_;
    while (cursor.at < cursor.end) {
        const char byte = *cursor.at;
        if (byte == '\\' && cursor.at + 1 < cursor.end && IsLineEnd(cursor.at[1])) {
            directiveText_.Add(byte);
            ++cursor.at;
            TakeLineEnd(cursor);
            directiveText_.Add('\n');
        } else if (TakeLineEnd(cursor)) {
            directiveText_.Add('\n');
            return;
        } else {
            directiveText_.Add(byte);
            ++cursor.at;
        }
    }
}

void Preprocessor::WriteFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // The first pass only measures, and on a copy, because vsnprintf uses up the argument list it
    // is given.
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n > 0 && output_.Grow(output_.count + n + 1)) {
        std::vsnprintf(output_.items + output_.count, size_t(n) + 1, format, args);
        // Room was made for n + 1 bytes because vsnprintf adds a NUL; counting only n leaves it
        // outside the text, where the next write replaces it.
        output_.count += n;
    }
    va_end(args);
}

void Preprocessor::WritePendingDefinitions(int32_t nextLine)
{
    for (const Definition& definition : definitions_) {
        if (definition.value.IsEmpty())
            WriteFormat("#define %s\n", definition.name.CStr());
        else
            WriteFormat("#define %s %s\n", definition.name.CStr(), definition.value.CStr());
        WriteShortLine(nextLine);
    }
    // Emptying the list turns later calls into no-ops, which lets Scan call this after every
    // directive.
    definitions_.Clear();
}

void Preprocessor::WriteShortLine(int32_t nextLine)
{
    if (emitLine_)
        WriteFormat("#line %d\n", int(nextLine - lineOffset_));
}

void Preprocessor::WriteFullLine()
{
    if (!emitLine_)
        return;
    if (fileNumbers_)
        WriteFormat("#line %d %d\n", int(line_ - lineOffset_), int(fileNumberMap_.FindOrAdd(fileName_).Index()));
    else
        WriteFormat("#line %d \"%s\"\n", int(line_ - lineOffset_), fileName_.CStr());
}

void Preprocessor::WriteDirectiveLineFeeds()
{
    // A directive continued over one line end holds two line feeds and so leaves two. After an
    // "#error include" text, the first of them ends that line.
    for (const char byte : directiveText_)
        if (byte == '\n')
            Write('\n');
}
