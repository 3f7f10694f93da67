#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace lumenframe {

// A failed file operation: the errno value (0 when the system gave none) and the path it concerns.
class FileError : public std::runtime_error {
public:
    FileError(int code, const QString &path, const QString &operation);
    // A file that was written whole but, taken over by someone else on its way to its name, ended up
    // under `keptPath` instead: the text names the file it is in (in the folder it was saved to).
    static FileError keptElsewhere(int code, const QString &keptPath);

    int code() const { return m_code; }
    const QString &path() const { return m_path; }
    // Made by keptElsewhere(): path() holds the file's bytes.
    bool isKeptElsewhere() const { return m_keptElsewhere; }
    QString description() const { return QString::fromUtf8(what()); }

private:
    FileError(int code, const QString &path, const std::string &text);

    int m_code;
    QString m_path;
    bool m_keptElsewhere = false;
};

} // namespace lumenframe
