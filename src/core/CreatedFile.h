#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace lumenframe {

// A file this process created, with the descriptor it was created with (open for reading and writing).
// Whoever fills it writes through that descriptor and never opens the name again: in a folder others can
// write to, the name may meanwhile lead to a link or to another file. Copies share the descriptor, which
// is closed with the last of them.
class CreatedFile {
public:
    CreatedFile() = default;
    // Takes the descriptor.
    CreatedFile(QString path, int descriptor);

    // Creates a new, empty file at the path: never over anything that has the name, never through a link.
    // Throws FileError.
    static CreatedFile create(const QString &path);

    const QString &path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    // The descriptor, or -1 for none.
    int descriptor() const { return m_descriptor ? *m_descriptor : -1; }

private:
    QString m_path;
    std::shared_ptr<const int> m_descriptor;
};

} // namespace lumenframe
