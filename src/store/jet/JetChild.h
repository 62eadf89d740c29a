#pragma once

// Reading a Jet file in a process of its own, so that nothing the file does
// to libmdb reaches the caller: neither a crash, nor a reader that never
// ends, nor libmdb's messages on standard output and standard error.

#include "store/jet/JetReader.h"

namespace Jet {

// readDvd in a child process: the same callbacks, called here in the order
// the rows are read, and the same FileError naming path for a file that
// cannot be read. A reader that stops before its end, or that sends nothing
// for `stallLimitMs`, is stopped and the file refused as damaged. What the
// callbacks throw stops the reader and is let through.
void readDvdApart(const QString& path, const std::function<void(const std::vector<Column>&)>& columns,
                  const std::function<void(const Row&)>& row, int stallLimitMs = 10000);

} // namespace Jet
