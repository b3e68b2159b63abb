/*
 * Reads the facts the keep rules compare on a one-thread pool and turns them into each group's
 * suggested keeper and its card text. request() marks members pending and queues one task that
 * reads them in order, posting batches back to apply() on the UI thread, which stores the facts by
 * URL and emits changed(). A generation counter and a shared cancel flag, both renewed by clear(),
 * stop reads begun before a clear from landing. arrangement(), suggestion() and keeperText()
 * answer only once every member of a group is known, and setRules() or setReferences() emit
 * changed() with no URLs so every answer is taken again.
 */
#include "keepersuggestions.h"

#include "keeprulelist.h"

#include "store/itemstores.h"

#include "model/localpath.h"

#include <QElapsedTimer>
#include <QLocale>

namespace {

// A batch goes back when it is this large or this old, so badges appear as they are known
// without a queued call per file.
constexpr int kBatchSize = 64;
// Whichever limit comes first sends the batch: 200 members read quickly go back as 64, 64, 64 and
// 8, the last one sent because it ends the list.
constexpr int kBatchMilliseconds = 50;

} // namespace

KeeperSuggestions::KeeperSuggestions(std::shared_ptr<ItemStores> stores, QObject *parent)
    : QObject(parent), m_stores(stores ? std::move(stores) : std::make_shared<ItemStores>()), m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
    // One reader: the work is bound by the disk, and it must leave the cores to the thumbnails.
    m_pool.setMaxThreadCount(1);
}

// The flag stops the running task before its next member, clear() drops tasks not yet started, and
// waitForDone() blocks until the running one returns, so no task outlives the members it uses.
KeeperSuggestions::~KeeperSuggestions()
{
    *m_cancelled = true;
    m_pool.clear();
    m_pool.waitForDone();
}

void KeeperSuggestions::request(const QList<DuplicateGroup> &groups)
{
    // Each member with how much of it to read: look-alike copies are decoded through, so that a
    // damaged one is told apart.
    QList<std::pair<QUrl, KeeperRead>> wanted;
    for (const DuplicateGroup &group : groups) {
        const KeeperRead read = keeperReadFor(group);
        for (const QUrl &url : group.fileURLs) {
            // Checking m_pending right after inserting means a member listed in two groups of one
            // call is read once, with the read of the first group that names it.
            if (m_facts.contains(url) || m_pending.contains(url))
                continue;
            m_pending.insert(url);
            wanted.append({url, read});
        }
    }
    if (wanted.isEmpty())
        return;

    std::function<KeeperFacts(const QUrl &, KeeperRead)> reader;
    if (m_reader) {
        // A reader set with setFactsReader takes only the URL, so the read depth chosen per group
        // is dropped for it.
        reader = [custom = m_reader](const QUrl &url, KeeperRead) { return custom(url); };
    } else {
        // A library photo's store opens the library on the worker, and only when a member needs it.
        reader = [stores = m_stores](const QUrl &url, KeeperRead read) { return stores->storeFor(url)->facts(url, read); };
    }
    // The flag and the generation are captured by value as they are now: a later clear() sets this
    // flag and bumps m_generation, so the task stops and any batch it already posted is dropped in
    // apply().
    m_pool.start([this, wanted, reader, cancelled = m_cancelled, generation = m_generation] {
        QList<KeeperFacts> batch;
        QElapsedTimer age;
        age.start();
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            if (*cancelled)
                return;
            batch.append(reader(wanted.at(i).first, wanted.at(i).second));
            if (batch.size() >= kBatchSize || age.elapsed() >= kBatchMilliseconds || i + 1 == wanted.size()) {
                // Queued to the UI thread; dropped there if this object is gone by then.
                QMetaObject::invokeMethod(this, [this, generation, batch] { apply(generation, batch); }, Qt::QueuedConnection);
                batch.clear();
                age.restart();
            }
        }
    });
}

// The old flag is set so a task still running stops, and a fresh one is made for later requests;
// bumping the generation drops batches already queued to the UI thread. changed() is emitted only
// if something was known or pending.
void KeeperSuggestions::clear()
{
    *m_cancelled = true;
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    ++m_generation;
    const bool hadAny = !m_facts.isEmpty() || !m_pending.isEmpty();
    m_facts.clear();
    m_pending.clear();
    if (hadAny)
        Q_EMIT changed({});
}

void KeeperSuggestions::apply(quint64 generation, const QList<KeeperFacts> &facts)
{
    // A batch from before the last clear() belongs to files that may have changed, so it is
    // ignored and its URLs are not taken out of m_pending either, since that set was emptied by
    // the clear.
    if (generation != m_generation)
        return;
    QList<QUrl> urls;
    urls.reserve(facts.size());
    for (const KeeperFacts &f : facts) {
        m_pending.remove(f.url);
        m_facts.insert(f.url, f);
        urls.append(f.url);
    }
    Q_EMIT changed(urls);
}

namespace {

// Reference folders hold files; a library photo is never in one here.
bool inReference(const ReferenceFolders &references, const QUrl &url)
{
    // An empty list answers at once, and a URL that is not a local file (a library photo) is never
    // in a reference folder.
    return !references.isEmpty() && url.isLocalFile() && references.contains(localPathBytes(url));
}

std::optional<ArrangedGroup> arrangeKnown(const DuplicateGroup &group, const QHash<QUrl, KeeperFacts> &known,
                                          const ReferenceFolders &references, const KeepRules &rules)
{
    // A single member has nothing to be kept over, and a group with any member whose facts are not
    // in yet gets no arrangement, so a suggestion never rests on part of a group.
    if (group.fileURLs.size() < 2)
        return std::nullopt;
    QList<KeeperFacts> facts;
    facts.reserve(group.fileURLs.size());
    for (const QUrl &url : group.fileURLs) {
        const auto found = known.constFind(url);
        if (found == known.constEnd())
            return std::nullopt;
        facts.append(*found);
    }
    const auto isReference = [&references](const QUrl &url) { return inReference(references, url); };
    std::optional<ArrangedGroup> arranged = arrangeGroup(group, facts, isReference, rules);
    if (!arranged) {
        // Only reference members: the scan leaves such a group out; should one be shown (an
        // undo brings a member back), the rules alone choose.
        arranged = arrangeGroup(group, facts, {}, rules);
    }
    return arranged;
}

} // namespace

std::optional<ArrangedGroup> KeeperSuggestions::arrangement(const DuplicateGroup &group) const
{
    return arrangeKnown(group, m_facts, m_references, m_rules);
}

KeeperSuggestions::Arranger KeeperSuggestions::arranger() const
{
    // Facts, folders and rules are captured by value, so the returned function keeps answering
    // from what was known when it was made, whatever setRules(), clear() or apply() do here
    // afterwards.
    return [facts = m_facts, references = m_references, rules = m_rules](const DuplicateGroup &group) {
        return arrangeKnown(group, facts, references, rules);
    };
}

std::optional<KeeperSuggestion> KeeperSuggestions::suggestion(const DuplicateGroup &group) const
{
    const std::optional<ArrangedGroup> arranged = arrangement(group);
    if (!arranged)
        return std::nullopt;
    // When the arrangement names neither the undamaged reason nor a rule, the reason stays
    // ShortestPath.
    KeeperReason reason = KeeperReason::ShortestPath;
    if (arranged->reason == QLatin1String("undamaged")) {
        reason = KeeperReason::OnlyUndamaged;
    } else if (arranged->rule) {
        reason = keeperReasonFor(arranged->rule->kind);
    }
    return KeeperSuggestion{arranged->keep, reason};
}

QString KeeperSuggestions::keeperText(const DuplicateGroup &group) const
{
    const std::optional<ArrangedGroup> arranged = arrangement(group);
    if (!arranged)
        return {};
    return keeperText(*arranged, m_facts.value(arranged->keep));
}

QString KeeperSuggestions::keeperText(const ArrangedGroup &arranged, const KeeperFacts &keeper)
{
    const QLocale locale;
    QString why;
    if (arranged.reason == QLatin1String("reference")) {
        why = tr("in a reference folder");
    } else if (arranged.reason == QLatin1String("undamaged")) {
        why = tr("the only undamaged copy");
    } else if (arranged.rule) {
        const KeepRule &rule = *arranged.rule;
        switch (rule.kind) {
        case KeepRule::Kind::Pixels:
            // A keeper 4000 by 3000 reads "most pixels (4000 × 3000)"; without valid, non-empty
            // dimensions the bare words are used.
            why = keeper.dimensions.isValid() && !keeper.dimensions.isEmpty()
                    ? tr("most pixels (%1 × %2)").arg(keeper.dimensions.width()).arg(keeper.dimensions.height())
                    : tr("most pixels");
            break;
        case KeepRule::Kind::Size:
            // A negative size means it is not known; 2400000 bytes in SI units with one decimal
            // reads about "2.4 MB".
            why = keeper.fileSize >= 0
                    ? tr("largest file (%1)").arg(locale.formattedDataSize(keeper.fileSize, 1, QLocale::DataSizeSIFormat))
                    : tr("largest file");
            break;
        case KeepRule::Kind::Oldest:
        case KeepRule::Kind::Newest: {
            // The date taken wins over the modification time, and it is shown as the local
            // calendar date in the locale's short format.
            const QDateTime date = keeper.taken.isValid() ? keeper.taken : keeper.modified;
            const bool oldest = rule.kind == KeepRule::Kind::Oldest;
            if (date.isValid()) {
                const QString when = locale.toString(date.toLocalTime().date(), QLocale::ShortFormat);
                why = oldest ? tr("oldest (%1)").arg(when) : tr("newest (%1)").arg(when);
            } else {
                why = oldest ? tr("oldest") : tr("newest");
            }
            break;
        }
        case KeepRule::Kind::InFolder:
            why = tr("in %1").arg(escapedPath(rule.argument.toUtf8()));
            break;
        case KeepRule::Kind::NotInFolder:
            why = tr("not in %1").arg(escapedPath(rule.argument.toUtf8()));
            break;
        case KeepRule::Kind::ShortestPath:
            why = tr("shortest path");
            break;
        case KeepRule::Kind::NoCopyName:
            why = tr("name without copy marks");
            break;
        case KeepRule::Kind::Format:
            why = tr("%1 format").arg(KeepRuleList::formatText(rule.argument));
            break;
        }
    }
    //: The suggested keeper's line on its card: why this copy is the one to keep.
    return why.isEmpty() ? tr("Best copy") : tr("Best copy · %1").arg(why);
}

void KeeperSuggestions::setRules(const KeepRules &rules)
{
    // An empty list is refused, since some rule must decide; an equal one would change no
    // suggestion, so it emits nothing.
    if (m_rules == rules || rules.isEmpty())
        return;
    m_rules = rules;
    Q_EMIT changed({});
}

void KeeperSuggestions::setReferences(const ReferenceFolders &references)
{
    // Only the folder lists are compared, and an equal list emits nothing.
    if (m_references.folders() == references.folders())
        return;
    m_references = references;
    Q_EMIT changed({});
}

bool KeeperSuggestions::isReference(const QUrl &url) const
{
    return inReference(m_references, url);
}

std::optional<KeeperFacts> KeeperSuggestions::facts(const QUrl &url) const
{
    const auto found = m_facts.constFind(url);
    if (found == m_facts.constEnd())
        return std::nullopt;
    return *found;
}
