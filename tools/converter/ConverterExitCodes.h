#pragma once
// Exit codes of brushport. Every failure's line goes to standard error.
constexpr int kExitSuccess = 0;                // converted, or usage printed for want of an input file
constexpr int kExitCannotCreateOutput = 1;     // an output file cannot be created, or names the input
constexpr int kExitInvalidPrescale = 2;
constexpr int kExitOutputWriteFailed = 2;      // writing, flushing or committing an output failed
constexpr int kExitInvalidPostscale = 3;
constexpr int kExitConversionFailed = 4;       // no input read, the plugin failed, or no plugin
constexpr int kExitInvalidMaterialPrefix = 5;
