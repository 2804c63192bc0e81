#pragma once

#include <string>

// OVStoreError itself sits with the platform seams, which fail with it too.
#include "platform/error.h"

// Domain of the program's own errors; also the prefix of the D-Bus names.
inline constexpr const char* kOVAppID = "com.pelmark.Orvanta";

// Store error codes of the program's own domain.
enum OVErrorCode : int {
  kOVErrorUsage = 2,
  kOVErrorMissingScript = 10,
  kOVErrorScriptFailed = 11,
  kOVErrorUnknownSource = 12,
  kOVErrorTaskwarriorFailed = 13,
  kOVErrorOpenFailed = 20,
  // The source's own view is held by something of the user's (a Taskwarrior context of
  // Orvanta's name): nothing was shown, and starting a walk says so at once.
  kOVErrorSourceViewTaken = 21,
  kOVErrorMarkEmptyQueue = 30,
  kOVErrorNoVisibleProject = 31,
  kOVErrorOtherVisibleProject = 32,
  kOVErrorSkipEmptyQueue = 40,
  kOVErrorNothingToUndo = 50,
  kOVErrorIntervalRange = 60,
  kOVErrorOpenEmptyQueue = 70,
  kOVErrorNoTerminal = 80,
  // To-do changes: the source takes none, the to-do is not in the project under review, or
  // it changed elsewhere since the change to undo.
  kOVErrorNoTodoChanges = 90,
  kOVErrorTodoNotInProject = 91,
  kOVErrorTodoChangedElsewhere = 92,
};

// Fills `error` (when given) with an error of the program's own domain.
void OVSetAppError(OVStoreError* error, int code, std::string message);

// Fills `error` (when given) from an errno value, naming what failed and on which path.
void OVSetPosixError(OVStoreError* error, int errnum, const std::string& what,
                     const std::string& path);
