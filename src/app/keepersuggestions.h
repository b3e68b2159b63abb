#pragma once

#include "model/duplicategroup.h"
#include "scan/grouparrangement.h"
#include "scan/keepersuggestion.h"
#include "scan/keeprules.h"
#include "scan/referencefolders.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ItemStores;

// The suggested keeper of each group the results show. What the rules compare (headers, file
// attributes, library rows) is read on a worker, never on the UI thread, and handed back in
// batches by a queued call; a group has a suggestion once the facts of all its members are in.
// Facts are kept per URL, so a group rebuilt by a deletion or an undo needs no new read; a new
// scan forgets them, since the files may have changed meanwhile. Lives on the UI thread.
class KeeperSuggestions : public QObject
{
    Q_OBJECT

public:
    // Reads the facts of one member on the worker; tests put in readers of their own.
    using FactsReader = std::function<KeeperFacts(const QUrl &)>;

    // Facts are read through `stores` (without any: files, and the desktop's library).
    explicit KeeperSuggestions(std::shared_ptr<ItemStores> stores = {}, QObject *parent = nullptr);
    ~KeeperSuggestions() override;

    // Starts reading the facts of every member of `groups` that is neither known nor being read.
    void request(const QList<DuplicateGroup> &groups);
    // Forgets every fact; reads still running are dropped when they report.
    void clear();
    // Whether no read is running: every group requested so far has its suggestion.
    bool isReady() const { return m_pending.isEmpty(); }
    // The keeper by the keep rules in use, a member in a reference folder first, exactly as
    // the scan arranged the group; nothing while a member's facts are not in.
    std::optional<KeeperSuggestion> suggestion(const DuplicateGroup &group) const;
    std::optional<ArrangedGroup> arrangement(const DuplicateGroup &group) const;
    // arrangement() as a value that holds its own copy of the facts, rules and reference
    // folders known now: a worker can arrange groups with it while they change here.
    using Arranger = std::function<std::optional<ArrangedGroup>(const DuplicateGroup &)>;
    Arranger arranger() const;
    // Why the suggested keeper is kept, in words with the fact that decided, as its card says
    // it: "Best copy · most pixels (4000 × 3000)"; empty while not known.
    QString keeperText(const DuplicateGroup &group) const;
    static QString keeperText(const ArrangedGroup &arranged, const KeeperFacts &keeper);

    // The rules and reference folders the suggestions follow; the scans use the same ones.
    // Changing them changes every suggestion at once (changed() with no URLs).
    const KeepRules &rules() const { return m_rules; }
    void setRules(const KeepRules &rules);
    const ReferenceFolders &references() const { return m_references; }
    void setReferences(const ReferenceFolders &references);
    bool isReference(const QUrl &url) const;
    // What was read about one member (its size and dimensions, which the cards show), or
    // nothing while it is not in.
    std::optional<KeeperFacts> facts(const QUrl &url) const;
    // Why the member's decode reported damage; empty when it did not or is not known yet.
    QString damage(const QUrl &url) const { return m_facts.value(url).damage; }

    void setFactsReader(FactsReader reader) { m_reader = std::move(reader); }

Q_SIGNALS:
    // New facts arrived for `urls`, or all were forgotten or the rules or reference folders
    // changed (`urls` empty); `isReady()` may have changed with them.
    void changed(const QList<QUrl> &urls);

private:
    void apply(quint64 generation, const QList<KeeperFacts> &facts);

    std::shared_ptr<ItemStores> m_stores;
    FactsReader m_reader;
    QHash<QUrl, KeeperFacts> m_facts;
    QSet<QUrl> m_pending;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    KeepRules m_rules = defaultKeepRules();
    ReferenceFolders m_references;
    QThreadPool m_pool;
};
