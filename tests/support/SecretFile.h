#pragma once

#include <QTemporaryFile>

namespace kelvoran::test {

// A file only its owner reads, holding text; removed when it goes.
class SecretFile {
public:
    explicit SecretFile(const QString &text);
    QString path() const;

private:
    QTemporaryFile m_file;
};

} // namespace kelvoran::test
