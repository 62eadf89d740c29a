/*
 * A progress line on standard error, drawn by a thread that runs only when standard error is a
 * terminal. The thread wakes every 250 ms. From the first second on, it rewrites the line with the
 * text the caller's function returns. finish() sets the flag under the mutex, wakes the thread and
 * joins it, and the thread wipes its line before ending. The destructor calls finish(), so a
 * thrown error also stops the line.
 */
#include "catalogue/Progress.h"

#include "catalogue/Report.h"

#include <cerrno>
#include <chrono>

#include <unistd.h>

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A write interrupted by a signal is retried without losing data.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write of zero bytes would loop for ever, so it is treated as a full disk, with errno
        // set for the caller.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

Progress::Progress(std::function<QString()> text)
{
    // No thread is started, so finish() returns at once on its joinable() test.
    if (!::isatty(STDERR_FILENO))
        return;
    m_thread = std::thread([this, text = std::move(text)] {
        using namespace std::chrono_literals;
        const auto start = std::chrono::steady_clock::now();
        bool shown = false;
        std::unique_lock lock(m_mutex);
        // The predicate covers spurious wake-ups and a finish() that came before the wait. The
        // lock is held while text() runs, so finish() waits for a line in progress.
        while (!m_done.wait_for(lock, 250ms, [this] { return m_finished; })) {
            if (std::chrono::steady_clock::now() - start < 1s)
                continue;
            const QByteArray line = Report::progressLine(text());
            writeAll(STDERR_FILENO, line.constData(), size_t(line.size()));
            shown = true;
        }
        if (shown)
            writeAll(STDERR_FILENO, "\r\033[K", 4);
    });
}

void Progress::finish()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

std::function<QString()> Progress::seconds(const char* what)
{
    const auto start = std::chrono::steady_clock::now();
    return [what, start] {
        // Truncated to whole seconds: after 3.9 s the text reads "backing up (3 s)".
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        return QStringLiteral("%1 (%2 s)").arg(QLatin1String(what)).arg(s.count());
    };
}
