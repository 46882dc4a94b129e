/*
 * Turns printf-style reports into messages and hands each, with a source position, to the
 * reporter's delegates; the two Format functions are receivers that write such messages to the
 * log. A report is formatted completely before its delegate runs, and the error calls then return
 * false for the caller to pass on. Destroying a resolution context deletes the nodes retired into
 * it.
 */
#include "script/compiler/CompileReporter.h"

#include <cstdarg>

#include "core/system/Log.h"
#include "script/compiler/AstNode.h"

namespace {

String FormatReport(const char* format, va_list arguments)
{
    // A longer report is cut to 4095 characters and the terminating zero, because vsnprintf stops
    // at the size it is given.
    char text[4096];
    vsnprintf(text, sizeof(text), format, arguments);
    return String(text);
}

SourceLocation PositionOf(const AstNode* node)
{
    return node ? node->position : SourceLocation{0, 0, String()};
}

}  // namespace

void FormatCompileError(const String& message, const SourceLocation& position)
{
    LogLine::Printf("Error: %s at line %d near col %d in file %s", message.CStr(), position.line, position.column,
                    position.file.CStr());
}

void FormatCompileWarning(const String& message, const SourceLocation& position, int32_t number)
{
    LogLine::Printf("Warning (%d): %s at line %d near col %d in file %s", number, message.CStr(), position.line,
                    position.column, position.file.CStr());
}

bool CompileReporter::ReportError(const AstNode* node, const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    const String message = FormatReport(format, arguments);
    va_end(arguments);
    errorDelegate.Invoke(message, PositionOf(node));
    return false;
}

bool CompileReporter::ReportErrorAt(const SourceLocation& position, const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    const String message = FormatReport(format, arguments);
    va_end(arguments);
    errorDelegate.Invoke(message, position);
    return false;
}

void CompileReporter::ReportWarning(const AstNode* node, int32_t number, const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    const String message = FormatReport(format, arguments);
    va_end(arguments);
    warningDelegate.Invoke(message, PositionOf(node), number);
}

ResolveContext::~ResolveContext()
{
    // A node may be retired once only, since each entry of the list is deleted.
    for (AstNode* node : retired)
        delete node;
}
