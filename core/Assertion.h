#pragma once

#include "core/Export.h"

/// What happens when an internal check fails. There is no dialog here: the report goes to
/// standard error and the process-wide policy answers in the user's place.
enum class AssertionPolicy {
    DISMISS,            ///< report and go on (the check reports again next time)
    IGNORE_SUBSEQUENT,  ///< report, and tell the caller to stop reporting this check
    KILL,               ///< report and end the process with exit code 1
    CRASH,              ///< report and abort, so that the system writes a core dump
};

/// Sets the policy for every later failed check (the default is DISMISS). Hosts set it once at
/// start-up; the setting is atomic, so it may also change while rendering.
void setAssertionPolicy(AssertionPolicy policy);
AssertionPolicy assertionPolicy();

/// Reports a failed internal check as "File: ...\r\nLine: ...\r\nCondition: ..." and applies the
/// policy. Returns true when the caller should stop reporting this check.
bool vaduvuRurida(const wchar_t* file, const wchar_t* line, const wchar_t* condition);
bool vaduvuRurida(const char* file, const char* line, const char* condition);

/// Whether a debugger (any tracer) is attached to this process.
bool hasDebugger();
/// The TracerPid test on the text of a /proc/<pid>/status file (exposed for tests).
bool hasTracerInStatus(const char* statusText);
