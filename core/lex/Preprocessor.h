#pragma once
// Preprocessor: assembles one text from a source file and the files it
// includes, for consumers that have a preprocessor of their own but no file
// access (shader compilers). It resolves "include" directives (include paths,
// pragma "once"), inserts configured definitions right after the directive
// that must stay first, and writes line directives so that the consumer's line
// numbers point into the source files. Every other directive and all other
// text pass through unchanged: no macro is expanded, no conditional evaluated.
//
// Text rules: line ends (LF, CR, CR LF) become one line feed each; quoted text
// (either quote; a backslash escapes the next byte) and comments are copied
// and never start a directive; a '#' anywhere else starts one, collected to
// its line end and over backslash-continued lines. A block comment closes at
// the first "*/" counted from its opening star (so "/*/" is one whole comment).
//
// Line directives (with emitLine): short "#line N\n" and full "#line N F\n"
// (F the file's number, in order of first use from 0) or "#line N \"name\"\n"
// without fileNumbers; N is the next line's number minus lineOffset.
//
// Errors go to onError with the line they concern (a directive's first line,
// a string's or comment's opening line) and the current file name, and make
// Process return false; the output made so far stays. Warnings go to
// onWarning the same way and processing goes on. One object per run, on one
// thread; the delegates run on that thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/io/Path.h"
#include "core/object/RefCounted.h"
#include "core/io/Stream.h"
#include "core/text/String.h"
#include "core/text/StringView.h"

struct PreprocessorConfig {
    String firstDirective;                           // e.g. "version": the definitions follow it
    uint8_t lineOffset = 0;                          // subtracted from every line directive's number
    uint8_t missingIncludeAsError = 0;               // a missing include becomes an "#error" line
    uint8_t fileNumbers = 0;                         // line directives name files by number
    uint8_t emitLine = 0;                            // write line directives at all
    uint8_t reserved[4] = {};                        // unread
};

class Preprocessor {
public:
    // The name is the one written in the directive; an opener may rewrite it
    // to the path it opened, which then identifies the file for pragma "once"
    // and gives the folder its own quoted includes resolve against.
    using OpenFile = Delegate<Ref<Stream>(String& name, const Path& directory, bool angleBrackets)>;
    using Report = Delegate<void(const char* message, int32_t line, const String& fileName)>;
    // Returns true when it took care of the directive; nothing is written then.
    using DirectiveHandler = Delegate<bool(Preprocessor& preprocessor, const String& name, StringView text)>;

    static constexpr int32_t kMaxIncludeDepth = 256;  // nested includes below the processed file
    static constexpr int32_t kMinOutputCapacity = 4096;
    static constexpr int32_t kMaxFileSize = 64 << 20;

    explicit Preprocessor(const PreprocessorConfig& config);
    Preprocessor(const Preprocessor&) = delete;       // openFile is bound to this object
    Preprocessor& operator=(const Preprocessor&) = delete;

    void AddDefinitions(const String& list);         // "A,B=1,C=x=y": name or name=value, ',' between
    void AddDefinition(const String& name, const String& value);
    void ClearDefinitions() { definitions_.Clear(); }
    void AddIncludePath(const Path& path) { includePaths_.Add(path); }
    void ClearIncludePaths() { includePaths_.Clear(); }

    // The pending definitions are written once, then dropped.
    bool Process(const String& path);
    String GetOutput() const { return String(output_.items, output_.count); }

    // The built-in opener: the name made a candidate (angle brackets: the
    // name normalised; quoted: under the directory), then each include path
    // joined with the name as written; the name becomes the path that opened.
    Ref<Stream> OpenFromVfs(String& name, const Path& directory, bool angleBrackets);

    OpenFile openFile;
    Report onError;
    Report onWarning;
    DirectiveHandler onDirective;

private:
    struct Definition {
        String name;
        String value;
    };
    // Where reading stood in an including file.
    struct IncludeEntry {
        String fileName;
        int32_t line;
        String includeName;
        Path directory;
    };
    // The bytes of the file being read and the read position in them.
    struct Cursor {
        const char* at;
        const char* end;
    };

    // Reading and scanning (Preprocessor.cpp).
    bool ReadFile(Ref<Stream> stream, int32_t depth);  // releases the stream once read
    bool Scan(Cursor& cursor, int32_t depth);
    void CopyQuoted(Cursor& cursor);
    void CopyLineComment(Cursor& cursor);
    void CopyBlockComment(Cursor& cursor);
    void CollectDirective(Cursor& cursor);
    bool TakeLineEnd(Cursor& cursor);                // a line end at the cursor: consumed, counted
    void Write(const char* bytes, int32_t n) { output_.Append(bytes, n); }
    void Write(char byte) { output_.Add(byte); }
    void WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WritePendingDefinitions() { WritePendingDefinitions(line_); }
    void WritePendingDefinitions(int32_t nextLine);  // nextLine: the line the output goes on with
    void WriteShortLine(int32_t nextLine);
    void WriteFullLine();
    void WriteDirectiveLineFeeds();                  // one per line feed of the directive text
    void Error(const char* message) { Error(message, line_); }
    void Error(const char* message, int32_t line) { onError.Invoke(message, line, fileName_); }
    void Warning(const char* message) { Warning(message, line_); }
    void Warning(const char* message, int32_t line) { onWarning.Invoke(message, line, fileName_); }

    // Directives (PreprocessorDirectives.cpp).
    bool HandleDirective(int32_t depth);
    void HandlePragma(const char* at);
    bool HandleInclude(const char* at, int32_t depth);
    bool ReadIncludeName(const char*& at, String& name, bool& angleBrackets);
    void PushInclude();
    void PopInclude();
    StringView DirectiveText() const { return StringView(directiveText_.items, directiveText_.count); }

    String firstDirective_;
    uint8_t lineOffset_;
    uint8_t missingIncludeAsError_;
    uint8_t fileNumbers_;
    uint8_t emitLine_;
    Array<Path> includePaths_;
    Array<char> output_;
    String fileName_;                                // as opened (the directive's spelling)
    int32_t line_ = 1;
    String includeName_;                             // as rewritten by the opener
    Path directory_;
    Array<char> directiveText_;                      // from its '#' through its last line end
    int32_t directiveLine_ = 1;                      // the line of its '#'
    HashSet<String> onceSet_;
    Array<Definition> definitions_;
    Array<IncludeEntry> includeStack_;
    HashMap<String, int32_t> fileNumberMap_;          // the number is the entry index
};
