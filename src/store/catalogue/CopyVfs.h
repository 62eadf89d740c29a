#pragma once

// An SQLite file system for files written front to back in one go, such as a
// backup copy: it gathers consecutive writes into large ones, so that a copy
// costs a few hundred system calls instead of one per page. Everything else
// goes to the default file system unchanged.
namespace CopyVfs {

// The name to open a connection with (registered on first use; never the
// default).
const char* name();

// The system's error number of the last write that failed on this thread
// (0 when none has since clearLastError): what SQLite calls a disk I/O error.
int lastError();
void clearLastError();

} // namespace CopyVfs
