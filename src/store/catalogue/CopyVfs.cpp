/*
 * A file system layer registered under its own name that wraps the process's default file system.
 * Each opened file keeps the default file's state right after a File header. Consecutive writes
 * are held in pending until they stop being contiguous or would grow past gathered. Pending bytes
 * are also written before a read, truncate, sync, size query, unlock, file control or close.
 * name() builds and registers the layer once, copying the default file system and replacing only
 * xOpen. A failed write stores errno in a per-thread slot, which lastError reads and
 * clearLastError resets.
 */
#include "store/catalogue/CopyVfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace CopyVfs {

namespace {

// The default file system writes at most 128 KiB in one call.
constexpr size_t gathered = size_t(64) << 10;

// base must come first so that self's cast from sqlite3_file* is valid. The default file's state
// follows in the same block, which szOsFile is sized to hold.
struct File
{
    sqlite3_file base;
    sqlite3_file* real;
    // SQLite hands over raw memory for the file object and runs no constructor, so the vector
    // lives on the heap and only its pointer sits here.
    std::vector<char>* pending;
    // The file offset of pending's first byte.
    sqlite3_int64 pendingAt;
};

sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

File* self(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f);
}

// thread_local, so each thread sees the failures of its own connections.
thread_local int t_lastError = 0;

int written(int rc)
{
    // errno is cleared before each real write, so a nonzero value comes from that write. A zero
    // errno leaves the stored number as it was.
    if (rc != SQLITE_OK && errno != 0)
        t_lastError = errno;
    return rc;
}

int flush(File* f)
{
    if (f->pending->empty())
        return SQLITE_OK;
    errno = 0;
    const int rc = written(f->real->pMethods->xWrite(f->real, f->pending->data(), int(f->pending->size()), f->pendingAt));
    // pending is cleared even after a failed write, so the same bytes are not sent again.
    f->pending->clear();
    return rc;
}

int xClose(sqlite3_file* file)
{
    File* f = self(file);
    // pending is written before the file is closed, and freed whatever the outcome. A failed flush
    // is reported ahead of the close's own result.
    const int flushed = flush(f);
    const int rc = f->real->pMethods->xClose(f->real);
    delete f->pending;
    return flushed != SQLITE_OK ? flushed : rc;
}

int xRead(sqlite3_file* file, void* buf, int n, sqlite3_int64 at)
{
    File* f = self(file);
    // Writing pending first lets a read of just-written pages see them.
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xRead(f->real, buf, n, at);
}

int xWrite(sqlite3_file* file, const void* buf, int n, sqlite3_int64 at)
{
    File* f = self(file);
    std::vector<char>& p = *f->pending;
    // A write that does not follow the pending bytes, or would push them past gathered, sends
    // pending first. For example, 60 KiB pending at offset 0 plus 4 KiB at 61440 totals exactly 64
    // KiB, so it is appended.
    if (!p.empty() && (at != f->pendingAt + sqlite3_int64(p.size()) || p.size() + size_t(n) > gathered)) {
        if (const int rc = flush(f); rc != SQLITE_OK)
            return rc;
    }
    // pending is always empty by this point, because p.size() + n exceeds gathered whenever
    // pending holds anything.
    if (size_t(n) >= gathered) {
        errno = 0;
        return written(f->real->pMethods->xWrite(f->real, buf, n, at));
    }
    if (p.empty())
        f->pendingAt = at;
    p.insert(p.end(), static_cast<const char*>(buf), static_cast<const char*>(buf) + n);
    return SQLITE_OK;
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xTruncate(f->real, size);
}

int xSync(sqlite3_file* file, int flags)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xSync(f->real, flags);
}

int xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int xLock(sqlite3_file* file, int level)
{
    return self(file)->real->pMethods->xLock(self(file)->real, level);
}

int xUnlock(sqlite3_file* file, int level)
{
    File* f = self(file);
    // The flush result is dropped: the unlock goes ahead, and a write failure shows only in
    // lastError.
    flush(f);
    return f->real->pMethods->xUnlock(f->real, level);
}

int xCheckReservedLock(sqlite3_file* file, int* out)
{
    return self(file)->real->pMethods->xCheckReservedLock(self(file)->real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg)
{
    File* f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file* file)
{
    return self(file)->real->pMethods->xSectorSize(self(file)->real);
}

int xDeviceCharacteristics(sqlite3_file* file)
{
    return self(file)->real->pMethods->xDeviceCharacteristics(self(file)->real);
}

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    File* f = self(file);
    // pMethods stays null until the open succeeds, so SQLite does not call xClose on a failed
    // open.
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->pending = new (std::nothrow) std::vector<char>;
    if (!f->pending)
        return SQLITE_NOMEM;
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // The default file may have set its methods before failing, so it is closed here; with
        // this layer's pMethods null, SQLite will not close it.
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        delete f->pending;
        return rc;
    }
    f->pending->reserve(gathered);
    f->base.pMethods = &g_methods;
    return SQLITE_OK;
}

} // namespace

int lastError()
{
    return t_lastError;
}

void clearLastError()
{
    t_lastError = 0;
}

const char* name()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Every member not overwritten below keeps the default file system's function, so
        // everything other than opening files goes there unchanged.
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        g_vfs = *real;
        g_vfs.iVersion = 1; // none of the later members
        g_vfs.pNext = nullptr;
        g_vfs.zName = "cinedex-copy";
        g_vfs.pAppData = real;
        // Room for the File header plus the default file's own state, which xOpen places right
        // after it.
        g_vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
        g_vfs.xOpen = &xOpen;
        g_methods = {};
        g_methods.iVersion = 1; // no shared memory and no memory map
        g_methods.xClose = &xClose;
        g_methods.xRead = &xRead;
        g_methods.xWrite = &xWrite;
        g_methods.xTruncate = &xTruncate;
        g_methods.xSync = &xSync;
        g_methods.xFileSize = &xFileSize;
        g_methods.xLock = &xLock;
        g_methods.xUnlock = &xUnlock;
        g_methods.xCheckReservedLock = &xCheckReservedLock;
        g_methods.xFileControl = &xFileControl;
        g_methods.xSectorSize = &xSectorSize;
        g_methods.xDeviceCharacteristics = &xDeviceCharacteristics;
        // Registered without making it the default, so other connections keep using the normal
        // file system.
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return g_vfs.zName;
}

} // namespace CopyVfs
