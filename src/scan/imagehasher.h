#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// SHA-256 digests of files, as 64 lowercase hexadecimal digits.
namespace ImageHasher {

// Reads the file in fixed-size blocks, so memory stays bounded whatever its size. When the
// file cannot be read, writes "Error hashing file <name>: <reason>" to standard output and
// returns nothing.
std::optional<QString> computeHash(const QUrl &fileURL);

// Incremental SHA-256 for content that arrives in pieces (library resources, for instance).
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // A second digest that continues from everything added so far.
    std::unique_ptr<Sha256> clone() const;

    void addData(const char *data, qsizetype size);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    // The lowercase hexadecimal digest of everything added; the object is spent afterwards.
    QString finalHex();

private:
    struct Context;
    explicit Sha256(Context *context) : m_context(context) { }
    Context *m_context;
};

} // namespace ImageHasher
