// The temporary files the library is writing (a save's file beside its target), recorded
// while they exist so that a process stopped by a signal can remove them. The library never
// installs a signal handler: a program that wants the files gone on SIGTERM, SIGINT or SIGHUP
// calls RemoveTempFilesNow from its handler.
#pragma once

#include <string>

namespace orla {

// Records a path; a path too long for the table, or a table full of paths, goes unrecorded
// (the file is still removed on every other way out).
void RecordTempFile(const std::string& path);
// Forgets a recorded path: the file is gone or has become the target.
void ForgetTempFile(const std::string& path);
// Removes every recorded file. Async-signal-safe: atomic operations and unlink only.
void RemoveTempFilesNow() noexcept;

}  // namespace orla
