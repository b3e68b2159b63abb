#include "keepersuggestions.h"

#include "store/itemstores.h"

#include <QElapsedTimer>

namespace {

// A batch goes back when it is this large or this old, so badges appear as they are known
// without a queued call per file.
constexpr int kBatchSize = 64;
constexpr int kBatchMilliseconds = 50;

} // namespace

KeeperSuggestions::KeeperSuggestions(std::shared_ptr<ItemStores> stores, QObject *parent)
    : QObject(parent), m_stores(stores ? std::move(stores) : std::make_shared<ItemStores>()), m_cancelled(std::make_shared<std::atomic<bool>>(false))
{
    // One reader: the work is bound by the disk, and it must leave the cores to the thumbnails.
    m_pool.setMaxThreadCount(1);
}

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
        reader = [custom = m_reader](const QUrl &url, KeeperRead) { return custom(url); };
    } else {
        // A library photo's store opens the library on the worker, and only when a member needs it.
        reader = [stores = m_stores](const QUrl &url, KeeperRead read) { return stores->storeFor(url)->facts(url, read); };
    }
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

std::optional<KeeperSuggestion> KeeperSuggestions::suggestion(const DuplicateGroup &group) const
{
    if (group.fileURLs.size() < 2)
        return std::nullopt;
    QList<KeeperFacts> facts;
    facts.reserve(group.fileURLs.size());
    for (const QUrl &url : group.fileURLs) {
        const auto found = m_facts.constFind(url);
        if (found == m_facts.constEnd())
            return std::nullopt;
        facts.append(*found);
    }
    return suggestKeeper(facts);
}

std::optional<KeeperFacts> KeeperSuggestions::facts(const QUrl &url) const
{
    const auto found = m_facts.constFind(url);
    if (found == m_facts.constEnd())
        return std::nullopt;
    return *found;
}
