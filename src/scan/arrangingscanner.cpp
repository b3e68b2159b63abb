#include "arrangingscanner.h"

#include "grouparrangement.h"
#include "keepersuggestion.h"
#include "model/localpath.h"
#include "model/photoasseturl.h"

#include <sys/stat.h>

namespace {

// What the rules need of a byte-identical copy: its attributes. Its pixels and the date it
// was taken are its group's, so they cannot tell the copies apart and are not read.
KeeperFacts attributeFacts(const QUrl &url)
{
    KeeperFacts facts;
    facts.url = url;
    facts.path = localPathBytes(url);
    facts.pathLength = facts.path.size();
    struct stat st {};
    if (!facts.path.isEmpty() && ::lstat(facts.path.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        facts.fileSize = qint64(st.st_size);
        facts.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000,
                                                        Qt::UTC);
    }
    return facts;
}

} // namespace

ArrangingScanner::ArrangingScanner(std::shared_ptr<const ImageScanner> inner, Policy policy)
    : m_inner(std::move(inner)), m_policy(std::move(policy))
{
}

QList<DuplicateGroup> ArrangingScanner::run(const QUrl &directory, const ProgressSink &report,
                                            const ScanControl &control) const
{
    return arrange(m_inner->run(directory, report, control), control);
}

QList<DuplicateGroup> ArrangingScanner::runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                                   const ScanControl &control) const
{
    // Reference folders are walked first, so that a file reached both ways keeps its
    // reference path.
    return arrange(m_inner->runFolders(m_policy.references.walkOrder(directories), report, control), control);
}

QList<DuplicateGroup> ArrangingScanner::arrange(const QList<DuplicateGroup> &groups, const ScanControl &control) const
{
    if (groups.isEmpty() || control.cancelled())
        return {};
    PhotoLibrary *library = m_policy.library.get();
    const std::shared_ptr<GroupDecisions> decisions = m_policy.decisions ? m_policy.decisions() : nullptr;
    QList<DuplicateGroup> shown;
    QList<DuplicateGroup> hidden;
    for (const DuplicateGroup &group : groups) {
        if (control.cancelled())
            return {};
        const bool identical = isContentDigest(group.hash);
        QList<KeeperFacts> facts;
        facts.reserve(group.fileURLs.size());
        for (const QUrl &url : group.fileURLs) {
            // Look-alikes are read through, which tells a damaged copy (never the keeper while an
            // undamaged one is there); byte-identical copies share whatever a decode would find.
            facts.append(identical && !isPhotoAssetURL(url)
                                 ? attributeFacts(url)
                                 : readKeeperFacts(url, library, identical ? KeeperRead::Headers : KeeperRead::Pictures));
        }
        const std::optional<ArrangedGroup> arranged = arrangeGroup(
                group, facts, [&](const QUrl &url) { return m_policy.references.contains(url, library); },
                m_policy.rules);
        if (!arranged)
            continue;
        if (decisions && decisions->hides(arranged->group))
            hidden.append(arranged->group);
        else
            shown.append(arranged->group);
    }
    if (m_policy.onHidden && !hidden.isEmpty())
        m_policy.onHidden(hidden);
    return shown;
}
