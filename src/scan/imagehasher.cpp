#include "imagehasher.h"

#include "model/diagnostics.h"
#include "model/localpath.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

namespace ImageHasher {

struct Sha256::Context
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : m_context(new Context)
{
    EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    delete m_context;
}

std::unique_ptr<Sha256> Sha256::clone() const
{
    auto *context = new Context;
    EVP_MD_CTX_copy_ex(context->md, m_context->md);
    return std::unique_ptr<Sha256>(new Sha256(context));
}

void Sha256::addData(const char *data, qsizetype size)
{
    EVP_DigestUpdate(m_context->md, data, size_t(size));
}

QString Sha256::finalHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->md, digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

std::optional<QString> computeHash(const QUrl &fileURL)
{
    // 1 MiB reads: large enough that the digest, not the system calls, sets the pace, and
    // faster than mapping the file.
    constexpr size_t blockSize = 1 << 20;
    thread_local std::unique_ptr<char[]> buffer(new char[blockSize]);

    const auto fail = [&fileURL](int error) -> std::optional<QString> {
        writeDiagnostic(QStringLiteral("Error hashing file ") + fileURL.fileName() + QStringLiteral(": ")
                        + systemErrorText(error));
        return std::nullopt;
    };

    const QByteArray path = localPathBytes(fileURL);
    // O_NONBLOCK and the type check: a FIFO or a device under an image's name must not make
    // the open wait for a writer or the read go on for ever.
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        const bool folder = S_ISDIR(st.st_mode);
        close(fd);
        if (folder || st.st_mode == 0)
            return fail(folder ? EISDIR : error);
        writeDiagnostic(QStringLiteral("Error hashing file ") + fileURL.fileName() + QStringLiteral(": not a regular file"));
        return std::nullopt;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    Sha256 sha;
    for (;;) {
        const ssize_t n = read(fd, buffer.get(), blockSize);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(fd);
            return fail(error);
        }
        sha.addData(buffer.get(), n);
    }
    close(fd);
    return sha.finalHex();
}

} // namespace ImageHasher
