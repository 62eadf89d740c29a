#pragma once

// A file system under SQLite that fails on demand: registered as the default
// VFS, it passes everything to the real one until a fault is armed, then
// fails the chosen kind of operation on the chosen file with the chosen code.

#include <sqlite3.h>

#include <cstring>

namespace FaultyVfs {

enum class Op { Write, Sync };
enum class Target { Database, Journal, Any };

struct Plan
{
    Op op = Op::Write;
    Target target = Target::Any;
    int passBefore = 0;  // matching operations let through first
    bool sticky = false; // once failing, keeps failing (a full disk)
    int code = SQLITE_IOERR_WRITE;
    bool armed = false;
};

inline Plan& plan()
{
    static Plan p;
    return p;
}

// The faults given so far.
inline int& injected()
{
    static int n = 0;
    return n;
}

inline void arm(Plan p)
{
    p.armed = true;
    plan() = p;
}

inline void disarm() { plan().armed = false; }

namespace detail {

struct File
{
    sqlite3_file base;
    sqlite3_file* real;
    bool journal;
    bool database;
};

inline sqlite3_vfs*& realVfs()
{
    static sqlite3_vfs* v = nullptr;
    return v;
}

inline bool fails(File* f, Op op)
{
    Plan& p = plan();
    if (!p.armed || p.op != op)
        return false;
    if ((p.target == Target::Database && !f->database) || (p.target == Target::Journal && !f->journal))
        return false;
    if (p.passBefore > 0) {
        --p.passBefore;
        return false;
    }
    ++injected();
    if (!p.sticky)
        p.armed = false;
    return true;
}

inline File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
inline sqlite3_file* real(sqlite3_file* f) { return self(f)->real; }
inline const sqlite3_io_methods* io(sqlite3_file* f) { return real(f)->pMethods; }

inline int xClose(sqlite3_file* f) { return io(f) ? io(f)->xClose(real(f)) : SQLITE_OK; }
inline int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return io(f)->xRead(real(f), b, n, o); }
inline int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    return fails(self(f), Op::Write) ? plan().code : io(f)->xWrite(real(f), b, n, o);
}
inline int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return fails(self(f), Op::Write) ? plan().code : io(f)->xTruncate(real(f), size);
}
inline int xSync(sqlite3_file* f, int flags)
{
    return fails(self(f), Op::Sync) ? plan().code : io(f)->xSync(real(f), flags);
}
inline int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return io(f)->xFileSize(real(f), size); }
inline int xLock(sqlite3_file* f, int l) { return io(f)->xLock(real(f), l); }
inline int xUnlock(sqlite3_file* f, int l) { return io(f)->xUnlock(real(f), l); }
inline int xCheckReservedLock(sqlite3_file* f, int* out) { return io(f)->xCheckReservedLock(real(f), out); }
inline int xFileControl(sqlite3_file* f, int op, void* arg) { return io(f)->xFileControl(real(f), op, arg); }
inline int xSectorSize(sqlite3_file* f) { return io(f)->xSectorSize(real(f)); }
inline int xDeviceCharacteristics(sqlite3_file* f) { return io(f)->xDeviceCharacteristics(real(f)); }

// Version 1: no shared memory and no memory mapping, so SQLite reads and
// writes every page through the methods above.
inline const sqlite3_io_methods methods = {
    1,     xClose,      xRead,  xWrite,           xTruncate,  xSync, xFileSize, xLock, xUnlock, xCheckReservedLock,
    xFileControl, xSectorSize, xDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

inline int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* out, int flags, int* outFlags)
{
    File* f = self(out);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->journal = flags & SQLITE_OPEN_MAIN_JOURNAL;
    f->database = flags & SQLITE_OPEN_MAIN_DB;
    std::memset(f->real, 0, size_t(realVfs()->szOsFile));
    const int rc = realVfs()->xOpen(realVfs(), name, f->real, flags, outFlags);
    if (rc == SQLITE_OK)
        f->base.pMethods = &methods;
    else if (f->real->pMethods)
        f->real->pMethods->xClose(f->real);
    return rc;
}

} // namespace detail

// Makes the faulty file system the default for every connection opened from
// now on. Safe to call more than once.
inline void install()
{
    static sqlite3_vfs vfs;
    if (detail::realVfs())
        return;
    sqlite3_initialize();
    detail::realVfs() = sqlite3_vfs_find(nullptr);
    vfs = *detail::realVfs();
    vfs.zName = "faulty";
    vfs.szOsFile = int(sizeof(detail::File)) + detail::realVfs()->szOsFile;
    vfs.xOpen = detail::xOpen;
    vfs.pNext = nullptr;
    sqlite3_vfs_register(&vfs, 1);
}

} // namespace FaultyVfs
