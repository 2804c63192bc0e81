#pragma once

#include <string>

// Facts about this computer and this user that the store needs.

// The user's home folder: $HOME, else the password database's entry, else "/".
std::string OVHomeFolder();

// The computer's user-visible name: the pretty host name, else the host name, else "Mac".
// It names a computer for people and is not unique.
std::string OVDeviceName();

// A new random (version 4) UUID in lower-case hyphenated form.
std::string OVRandomUUID();

// Absolute path of the running executable, or empty when it cannot be told.
std::string OVExecutablePath();

// This platform's own project source, the one an unset or empty ORVANTA_SOURCE means:
// "taskwarrior" on Linux, where Things does not run, "things" on macOS.
const char* OVPlatformDefaultSource();

// The global shortcut's keys as this platform names them ("Alt+Super+R" on Linux, "⌥⌘R" on
// macOS), for labels.
const char* OVPlatformShortcutKeys();
