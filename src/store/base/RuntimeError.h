#pragma once

#include <QByteArray>
#include <QString>
#include <cstring>
#include <exception>

// A run-time failure as the error trap sees it: a description worded by the
// component that failed. Everything in src/platform raises this.
class RuntimeError : public std::exception
{
public:
    explicit RuntimeError(QString description, int number = 0)
        : m_description(std::move(description)), m_number(number), m_utf8(m_description.toUtf8())
    {
    }

    const QString& description() const noexcept { return m_description; }
    int number() const noexcept { return m_number; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    int m_number;
    QByteArray m_utf8;
};

// A failure about one file: which file, why (without the file's name), and
// the system's error number when the system refused (errno, read where it
// failed; 0 otherwise). Its description names the file: "PATH: why".
class FileError : public RuntimeError
{
public:
    FileError(const QString& path, const QString& reason, int systemError = 0)
        : RuntimeError(path + QStringLiteral(": ") + reason), m_path(path), m_reason(reason), m_systemError(systemError)
    {
    }
    // The system's words for errno `error`.
    static FileError system(const QString& path, int error)
    {
        return FileError(path, QString::fromLocal8Bit(std::strerror(error)), error);
    }

    const QString& path() const noexcept { return m_path; }
    const QString& reason() const noexcept { return m_reason; }
    int systemError() const noexcept { return m_systemError; }

private:
    QString m_path;
    QString m_reason;
    int m_systemError;
};

// The messages (and numbers) Cinedex shows for the failures its own
// building blocks detect.
namespace Err {
inline RuntimeError objectNotSet() { return RuntimeError(QStringLiteral("Object variable or With block variable not set"), 91); }
inline RuntimeError indexOutOfBounds() { return RuntimeError(QStringLiteral("Index out of bounds"), 35600); }
inline RuntimeError overflow() { return RuntimeError(QStringLiteral("Overflow"), 6); }
inline RuntimeError outOfMemory() { return RuntimeError(QStringLiteral("Out of memory"), 7); }
inline RuntimeError typeMismatch() { return RuntimeError(QStringLiteral("Type mismatch"), 13); }
inline RuntimeError fileNotFound() { return RuntimeError(QStringLiteral("File not found"), 53); }
inline RuntimeError invalidPicture() { return RuntimeError(QStringLiteral("Invalid picture"), 481); }
} // namespace Err
