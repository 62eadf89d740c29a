/*
 * Runs the Jet reader in a forked child and carries what it reads back over a pipe as a stream of
 * tagged records. The child points its standard streams at /dev/null, calls readDvd and turns each
 * callback into a kind byte and its fields through Sender, which batches them into large writes; a
 * failure becomes an error record. The parent decodes the same records with Receiver, each wait
 * bounded by the stall limit, and calls the caller's callbacks in order. A scope guard kills and
 * reaps the child on every way out of readDvdApart.
 */
#include "store/jet/JetChild.h"

#include "store/jet/JetPages.h"

#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Jet {

namespace {

// What the child sends, each a kind byte and its fields: the columns, one
// row each, then the end or the reason the file could not be read. Numbers
// are 32-bit, in this machine's order.
enum Kind : char { columnsKind = 'C', rowKind = 'R', endKind = 'D', errorKind = 'E' };

// Collects records in memory and writes them to the pipe in batches; fields carry no framing
// beyond the kind byte, so the parent must read them back in exactly this order.
class Sender
{
public:
    explicit Sender(int fd) : m_fd(fd) {}

    // A number goes out as its raw bytes in host order, which works only because both ends are the
    // same program on the same machine.
    void number(quint32 n) { m_buffer.append(reinterpret_cast<const char*>(&n), sizeof n); }
    void bytes(const QByteArray& b)
    {
        // A byte string is its length as a number followed by the bytes, so an empty value is four
        // zero bytes and nothing more.
        number(quint32(b.size()));
        m_buffer.append(b);
    }
    void kind(Kind k)
    {
        // The buffer is flushed only once it holds 64 KiB, and only as a new record starts, so
        // this flush never splits a record and the pipe gets large writes.
        if (m_buffer.size() >= 1 << 16)
            flush();
        m_buffer.append(char(k));
    }
    // Everything sent so far, written out; false when the reader is gone.
    bool flush()
    {
        qsizetype done = 0;
        while (done < m_buffer.size()) {
            // write may take less than asked; the loop resumes at done until the whole buffer is
            // out, retries on EINTR and gives up on any other failure or on a zero write.
            const ssize_t n = ::write(m_fd, m_buffer.constData() + done, size_t(m_buffer.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        m_buffer.clear();
        return true;
    }

private:
    int m_fd;
    QByteArray m_buffer;
};

// Runs only in the forked process and never returns: _exit skips the destructors, atexit handlers
// and stdio buffers the child inherited from the parent.
[[noreturn]] void child(const QString& path, int out)
{
    // libmdb's messages go nowhere; only what is sent here counts.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // If /dev/null cannot be opened the standard streams stay as they were.
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    Sender send(out);
    try {
        readDvd(
            path,
            [&](const std::vector<Column>& columns) {
                send.kind(columnsKind);
                send.number(quint32(columns.size()));
                for (const Column& c : columns) {
                    send.bytes(c.name.toUtf8());
                    send.number(c.integer ? 1 : 0);
                }
            },
            [&](const Row& row) {
                // A row record has no count: per column a present flag and, when set, a byte
                // string; the parent knows the count only from the columns record sent before it.
                send.kind(rowKind);
                for (const std::optional<QByteArray>& v : row) {
                    send.number(v ? 1 : 0);
                    if (v)
                        send.bytes(*v);
                }
            });
        send.kind(endKind);
    } catch (const FileError& e) {
        send.kind(errorKind);
        send.number(quint32(e.systemError()));
        send.bytes(e.reason().toUtf8());
    } catch (const std::exception& e) {
        send.kind(errorKind);
        send.number(0);
        send.bytes(QByteArray("the Jet file could not be read: ") + e.what());
    }
    // This flush is what gets the last record, end or error, to the parent before the child exits.
    send.flush();
    ::_exit(0);
}

// What the parent receives, read as it comes, each wait for it bounded.
class Receiver
{
public:
    Receiver(int fd, int stallLimitMs) : m_fd(fd), m_limit(stallLimitMs) {}

    // kind, number and bytes must be called in the order Sender appended the fields, since nothing
    // in the stream allows getting back in step.
    char kind() { return consume(1)[0]; }
    quint32 number()
    {
        quint32 n;
        std::memcpy(&n, consume(sizeof n), sizeof n);
        return n;
    }
    QByteArray bytes()
    {
        const quint32 size = number();
        // The pointer from consume is valid only until the next consume, so the bytes are copied
        // at once.
        return QByteArray(consume(size), qsizetype(size));
    }

    // Thrown when the child ends or stalls before its last word.
    struct Stopped
    {
        bool stalled;
    };

private:
    const char* consume(quint32 size)
    {
        // When a request runs past the buffer, consumed bytes are dropped first and chunks are
        // read until enough are held; e.g. with 3 unread bytes and a 4-byte number wanted, the 3
        // move to the front and fill runs until at least 4 are there.
        if (m_at + qsizetype(size) > m_buffer.size()) {
            m_buffer.remove(0, m_at);
            m_at = 0;
            while (m_buffer.size() < qsizetype(size))
                fill();
        }
        const char* p = m_buffer.constData() + m_at;
        m_at += size;
        return p;
    }
    void fill()
    {
        pollfd p{m_fd, POLLIN, 0};
        int ready;
        do {
            // Each wait is bounded by the limit on its own, not the whole read, so a reader that
            // keeps sending slowly is not stopped here.
            ready = ::poll(&p, 1, m_limit);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0)
            throw Stopped{true};
        char chunk[1 << 16];
        ssize_t n;
        do {
            n = ::read(m_fd, chunk, sizeof chunk);
        } while (n < 0 && errno == EINTR);
        // End of file or a read error means the child closed its end or died before its last
        // record.
        if (n <= 0)
            throw Stopped{false};
        m_buffer.append(chunk, n);
    }

    int m_fd;
    int m_limit;
    QByteArray m_buffer;
    qsizetype m_at = 0;
};

} // namespace

void readDvdApart(const QString& path, const std::function<void(const std::vector<Column>&)>& columns,
                  const std::function<void(const Row&)>& row, int stallLimitMs)
{
    int fds[2];
    // Both ends are close-on-exec; after the fork each side closes the end it does not use, so the
    // parent sees end of file once the child is gone.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw FileError::system(path, errno);
    // Pending stdio output is flushed before forking so the child's copy of the buffers holds none
    // of it.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw FileError::system(path, error);
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(path, fds[1]);
    }
    ::close(fds[1]);
    // However this ends, the child is gone after it.
    const auto reap = qScopeGuard([&] {
        ::close(fds[0]);
        ::kill(pid, SIGKILL);
        // Waiting after SIGKILL reaps the child so no zombie is left; killing a child that already
        // ended is harmless because it is not reaped until here.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    Receiver in(fds[0], stallLimitMs);
    try {
        Row values;
        for (;;) {
            switch (in.kind()) {
            case columnsKind: {
                std::vector<Column> header(in.number());
                for (Column& c : header) {
                    c.name = QString::fromUtf8(in.bytes());
                    c.integer = in.number() != 0;
                }
                // Every row record is read into this vector, so the size set here fixes how many
                // values each later row carries.
                values.assign(header.size(), std::nullopt);
                columns(header);
                break;
            }
            case rowKind:
                for (std::optional<QByteArray>& v : values) {
                    if (in.number() != 0)
                        v = in.bytes();
                    else
                        v.reset();
                }
                // An exception from the caller's callback leaves through here, and the scope guard
                // then kills the child part way through.
                row(values);
                break;
            case endKind:
                return;
            case errorKind: {
                const int error = int(in.number());
                throw FileError(path, QString::fromUtf8(in.bytes()), error);
            }
            default:
                // An unknown kind byte means the stream is out of step, handled like a reader that
                // stopped part way.
                throw Receiver::Stopped{false};
            }
        }
    } catch (const Receiver::Stopped& stopped) {
        // Both ways of stopping become a FileError calling the file damaged; a stall names the
        // limit in seconds, e.g. 10000 ms as 10.
        throw FileError(path, stopped.stalled
                                  ? damaged(QStringLiteral("reading it made no progress for %1 seconds")
                                                .arg(double(stallLimitMs) / 1000))
                                        .description()
                                  : damaged(QStringLiteral("the reader stopped part way through it")).description());
    }
}

} // namespace Jet
