/*
 * Filters duplicate groups the user has marked as not duplicates, and records new such decisions
 * from the command line. HiddenGroups loads the image module's decisions once, in its constructor,
 * and only when enabled and the decision store exists. hides() asks those decisions about each
 * group and counts the hidden ones, and report() then prints that count, or the load error, to
 * standard error. recordNotDuplicates checks and deduplicates the named files and records them as
 * one group.
 */
#include "notduplicates.h"

#include "imagemodule.h"
#include "model/localpath.h"
#include "scan/groupdecisions.h"
#include "scan/imagehasher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

// Writes in the local 8-bit encoding and adds no newline, so every caller ends its text with one.
void writeErr(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

HiddenGroups::HiddenGroups(bool enabled, std::shared_ptr<PhotoLibrary> library)
{
    // When disabled or without a store, m_decisions stays null: hides() is then false for every
    // group, and the module is never loaded.
    if (!enabled || !QFileInfo::exists(decisionStorePath()))
        return;
    QString error;
    const ImageModule *module = loadImageModule(&error);
    if (!module) {
        m_error = QStringLiteral("cannot load the decisions: %1").arg(error);
        return;
    }
    m_decisions = module->decisions(std::move(library));
}

HiddenGroups::~HiddenGroups() = default;

bool HiddenGroups::hides(const DuplicateGroup &group)
{
    if (!m_decisions || !m_decisions->hides(group))
        return false;
    ++m_hidden;
    return true;
}

void HiddenGroups::report() const
{
    // A failure to load the module is kept in m_error; once the decisions loaded, their own error
    // is shown instead.
    const QString error = m_decisions ? m_decisions->error() : m_error;
    if (!error.isEmpty())
        writeErr(QStringLiteral("lumasift-scan: %1\n").arg(error));
    if (m_hidden == 1)
        writeErr(QStringLiteral("1 group hidden as not duplicates (--all-groups shows it).\n"));
    else if (m_hidden > 1)
        writeErr(QStringLiteral("%1 groups hidden as not duplicates (--all-groups shows them).\n").arg(m_hidden));
}

int recordNotDuplicates(const QStringList &files)
{
    QList<QUrl> urls;
    std::optional<QString> shared;
    bool identical = true;
    for (const QString &file : files) {
        // Made absolute and cleaned first, so "a.jpg" and "./a.jpg" give the same URL and the
        // check below skips the second.
        const QByteArray path = QFile::encodeName(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
        const QUrl url = fileUrlFromPath(path);
        const QFileInfo info(file);
        // A dangling symlink does not exist by QFileInfo but is a symlink, so it gets "Not a
        // regular file" below rather than this message.
        if (!info.exists() && !info.isSymLink()) {
            writeErr(QStringLiteral("lumasift-scan: %1: No such file or directory\n").arg(escapedPath(path)));
            return 1;
        }
        if (info.isSymLink() || !info.isFile()) {
            writeErr(QStringLiteral("lumasift-scan: %1: Not a regular file\n").arg(escapedPath(path)));
            return 1;
        }
        if (urls.contains(url))
            continue;
        urls.append(url);
        // Byte-identical files are decided on by their digest too, as an exact scan groups them.
        const std::optional<QString> digest = identical ? ImageHasher::computeHash(url) : std::nullopt;
        identical = digest && (!shared || *shared == *digest);
        shared = digest;
    }
    // Repeats were skipped, so "a.jpg a.jpg" counts one URL and exits with 2.
    if (urls.size() < 2) {
        writeErr(QStringLiteral("lumasift-scan: --not-duplicates takes two different files or more (see --help)\n"));
        return 2;
    }
    QString error;
    const ImageModule *module = loadImageModule(&error);
    if (!module) {
        writeErr(QStringLiteral("lumasift-scan: cannot load the decisions: %1\n").arg(error));
        return 1;
    }
    const std::shared_ptr<GroupDecisions> decisions = module->decisions(nullptr);
    // The digest goes in only when every file hashed to the same value; otherwise the group gets
    // an empty string.
    const DuplicateGroup group = DuplicateGroup::make(identical && shared ? *shared : QString(), 0, urls);
    if (!decisions->record(group, &error)) {
        writeErr(QStringLiteral("lumasift-scan: %1\n").arg(error));
        return 1;
    }
    return 0;
}
