#include "similaritygrouper.h"

#include "printindex.h"

#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

QList<const FeaturePrint *> Verification::reframedOf(qsizetype position) const
{
    QList<const FeaturePrint *> out;
    if (position >= 0 && position < reframed.size()) {
        for (const FeaturePrint *print : reframed[position]) {
            if (print && !print->isNull())
                out.append(print);
        }
    }
    return out;
}

float Verification::reframedDistance(const QList<const FeaturePrint *> &prints, qsizetype a, qsizetype b) const
{
    float best = std::numeric_limits<float>::infinity();
    const QList<const FeaturePrint *> ofA = reframedOf(a);
    const QList<const FeaturePrint *> ofB = reframedOf(b);
    // As far apart as candidates are (FeaturePrint::candidateDistance). The views of every pair
    // first (a reach below any distance leaves the colours out), then the colours of the nearest
    // pairs within reach, until one is not ruled out: the colours take longest. A distance that
    // is not a number is no candidate.
    struct Pair
    {
        float views;
        const FeaturePrint *x, *y;
    };
    std::vector<Pair> pairs;
    const auto add = [&pairs](const FeaturePrint *x, const FeaturePrint *y) {
        const float views = x->candidateDistance(*y, -1.0f);
        if (!std::isnan(views))
            pairs.push_back({views, x, y});
    };
    for (const FeaturePrint *x : ofA) {
        add(x, prints[b]);
        for (const FeaturePrint *y : ofB)
            add(x, y);
    }
    for (const FeaturePrint *y : ofB)
        add(prints[a], y);
    std::sort(pairs.begin(), pairs.end(), [](const Pair &p, const Pair &q) { return p.views < q.views; });
    for (const Pair &pair : pairs) {
        if (!(pair.views <= candidateThreshold))
            return std::fmin(best, pair.views);
        const float d = pair.x->candidateDistance(*pair.y, candidateThreshold);
        if (d <= candidateThreshold)
            return d;
    }
    return best;
}

namespace SimilarityGrouper {

namespace {

// Seeds whose candidates are looked up together, the index's tables read once for all of
// them, before the greedy loop takes them in order. Larger blocks read the tables less often;
// smaller ones waste less when an early seed of a block takes the later ones.
constexpr qsizetype blockSize = 64;

int workerCount(int workers)
{
    return workers > 0 ? workers : std::max(1, QThread::idealThreadCount());
}

// How far apart a pair is for the verification, given its distance `d`: the same but for a pair
// that only a corner's colour rules out (something laid over it), which is measured by its views.
float candidateDistance(const FeaturePrint &seed, const FeaturePrint &other, float d, float reach)
{
    return std::isinf(d) ? seed.candidateDistance(other, reach) : d;
}

// How a pair stands: within the threshold by its prints, a candidate for the verification to
// decide (within its reach by the prints, or their views past a corner's colour, or by a reframed
// print), or apart.
enum class Standing { Near, Candidate, Apart };

Standing standing(const QList<const FeaturePrint *> &prints, qsizetype i, qsizetype j, float threshold,
                  const Verification &verification)
{
    const FeaturePrint &seed = *prints[i];
    const FeaturePrint &other = *prints[j];
    if (!verification.isOn()) {
        // A distance that is not a number fails this comparison and so is not similar.
        return seed.distance(other) <= threshold ? Standing::Near : Standing::Apart;
    }
    const float reach = verification.candidateThreshold;
    // The views first (a reach below any distance leaves the colours out): the colours are looked
    // at only for a pair near enough by them (a pair farther by its views is farther by its
    // distance, which is never nearer).
    const float views = seed.candidateDistance(other, -1.0f);
    if (!(views > std::max(threshold, reach))) {
        const float d = seed.distance(other);
        if (d <= threshold)
            return Standing::Near;
        if (candidateDistance(seed, other, d, reach) <= reach)
            return Standing::Candidate;
    }
    if (!verification.reframed.isEmpty() && verification.reframedDistance(prints, i, j) <= reach)
        return Standing::Candidate;
    return Standing::Apart;
}

// Whether position j joins seed i: near enough by their prints (and, for a pair the verification
// questions, confirmed by it), or a candidate accepted by the verification. `verdict` gives the
// verification's answer, and is asked only when it decides.
template<typename Verdict>
bool joinsAs(Standing stands, qsizetype i, qsizetype j, const Verification &verification, const Verdict &verdict)
{
    switch (stands) {
    case Standing::Near:
        return !(verification.vetoes() && verification.questioned(i, j)) || verdict();
    case Standing::Candidate:
        return verdict();
    case Standing::Apart:
        break;
    }
    return false;
}

template<typename Verdict>
bool joins(const QList<const FeaturePrint *> &prints, qsizetype i, qsizetype j, float threshold,
           const Verification &verification, const Verdict &verdict)
{
    return joinsAs(standing(prints, i, j, threshold, verification), i, j, verification, verdict);
}

// The prints the index looks through: each position's print, followed by its reframed prints
// (with the second stage); `owner` gives the position of each, `first` where each position's
// prints begin (and end, at the next position's).
struct Looked
{
    QList<const FeaturePrint *> prints;
    std::vector<qsizetype> owner, first;
};

Looked lookedThrough(const QList<const FeaturePrint *> &prints, const Verification &verification)
{
    Looked out;
    const bool reframed = verification.isOn() && !verification.reframed.isEmpty();
    for (qsizetype p = 0; p < prints.size(); ++p) {
        out.first.push_back(out.prints.size());
        out.prints.append(prints[p]);
        out.owner.push_back(p);
        if (reframed) {
            for (const FeaturePrint *print : verification.reframedOf(p)) {
                out.prints.append(print);
                out.owner.push_back(p);
            }
        }
    }
    out.first.push_back(out.prints.size());
    return out;
}

} // namespace

std::optional<QList<QList<qsizetype>>> groupPositions(const QList<const FeaturePrint *> &prints, float threshold,
                                                      const ScanControl &control, int workers,
                                                      const SeedCallback &onSeed, const Verification &verification)
{
    const qsizetype m = prints.size();
    workers = workerCount(workers);
    // With reframed prints the index holds them too, and a seed's candidates are those of all its
    // prints, each taken as the position it belongs to.
    const Looked looked = lookedThrough(prints, verification);
    const bool withReframed = looked.prints.size() > m;
    // With a verification, the index offers pairs by their views alone: a pair is offered once
    // for each pair of views that passes, and for each of several prints of either side, and its
    // colours are looked at once, by the grouping (standing()), not by the index for each.
    const PrintIndex index(looked.prints, verification.isOn() ? std::max(threshold, verification.candidateThreshold) : threshold,
                           verification.isOn() ? PrintIndex::Offer::Views : PrintIndex::Offer::Near);
    std::vector<char> lookedSkip;
    std::vector<qsizetype> lookedSeeds;
    std::vector<std::vector<qsizetype>> lookedCandidates;
    std::vector<char> processed(size_t(m), 0);
    qsizetype processedCount = 0;
    QList<QList<qsizetype>> groups;
    const std::function<bool()> cancelled = [&control] { return control.cancelled(); };

    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, workers - 1));
    std::vector<std::vector<qsizetype>> candidates;
    std::vector<qsizetype> seeds;
    qsizetype next = 0;
    while (next < m) {
        // The next seeds: positions no earlier seed has taken yet. Some of them may still be
        // taken by a seed of this same block; their lookups are then wasted, never wrong.
        seeds.clear();
        qsizetype last = next;
        for (qsizetype p = next; p < m && qsizetype(seeds.size()) < blockSize; ++p) {
            last = p;
            if (!processed[size_t(p)])
                seeds.push_back(p);
        }
        // Candidates only ever include more prints than the greedy loop takes: each is
        // measured below with the print's own distance, against what is processed by then.
        if (!withReframed) {
            if (!index.candidates(seeds, processed, candidates, workers > 1 ? &pool : nullptr, cancelled))
                return std::nullopt;
        } else {
            lookedSkip.assign(size_t(looked.prints.size()), 0);
            for (qsizetype e = 0; e < looked.prints.size(); ++e)
                lookedSkip[size_t(e)] = processed[size_t(looked.owner[size_t(e)])];
            lookedSeeds.clear();
            for (qsizetype seed : seeds) {
                for (qsizetype e = looked.first[size_t(seed)]; e < looked.first[size_t(seed) + 1]; ++e)
                    lookedSeeds.push_back(e);
            }
            if (!index.candidates(lookedSeeds, lookedSkip, lookedCandidates, workers > 1 ? &pool : nullptr, cancelled))
                return std::nullopt;
            candidates.assign(seeds.size(), {});
            size_t at = 0;
            for (size_t k = 0; k < seeds.size(); ++k) {
                std::vector<qsizetype> &found = candidates[k];
                const size_t views = size_t(looked.first[size_t(seeds[k]) + 1] - looked.first[size_t(seeds[k])]);
                for (size_t v = 0; v < views; ++v, ++at) {
                    for (qsizetype e : lookedCandidates[at]) {
                        const qsizetype owner = looked.owner[size_t(e)];
                        if (owner > seeds[k])
                            found.push_back(owner);
                    }
                }
                std::sort(found.begin(), found.end());
                found.erase(std::unique(found.begin(), found.end()), found.end());
            }
        }

        // The pairs of this block that only the verification can decide, decided on the workers
        // at once. A pair whose later position an earlier seed then takes is asked in vain.
        QHash<std::pair<qsizetype, qsizetype>, bool> verdicts;
        // How each pair asked about stands, so that it is measured once.
        QHash<std::pair<qsizetype, qsizetype>, Standing> standings;
        if (verification.isOn() || verification.vetoes()) {
            // The pairs asked, and whether each is to be confirmed (within the threshold) or
            // accepted (beyond it).
            std::vector<std::pair<qsizetype, qsizetype>> asked;
            std::vector<char> confirming;
            for (size_t k = 0; k < seeds.size(); ++k) {
                for (qsizetype j : candidates[k]) {
                    if (processed[size_t(j)])
                        continue;
                    const Standing stands = standing(prints, seeds[k], j, threshold, verification);
                    standings.insert({seeds[k], j}, stands);
                    if (stands == Standing::Near) {
                        if (verification.vetoes() && verification.questioned(seeds[k], j)) {
                            asked.emplace_back(seeds[k], j);
                            confirming.push_back(1);
                        }
                    } else if (stands == Standing::Candidate) {
                        asked.emplace_back(seeds[k], j);
                        confirming.push_back(0);
                    }
                }
            }
            std::vector<char> answers(asked.size(), 0);
            std::atomic<size_t> nextPair{0};
            const auto work = [&] {
                for (size_t k = nextPair++; k < asked.size() && !control.cancelled(); k = nextPair++) {
                    const auto [a, b] = asked[k];
                    answers[k] = (confirming[k] ? verification.confirm(a, b) : verification.accept(a, b)) ? 1 : 0;
                }
            };
            const int helpers = workers > 1 ? std::min<int>(workers - 1, int(asked.size())) : 0;
            for (int h = 0; h < helpers; ++h)
                pool.start(work);
            work();
            pool.waitForDone();
            if (control.cancelled())
                return std::nullopt;
            for (size_t k = 0; k < asked.size(); ++k)
                verdicts.insert(asked[k], answers[k] != 0);
        }

        size_t s = 0;
        for (qsizetype i = next; i <= last; ++i) {
            if (control.cancelled())
                return std::nullopt;
            if (processed[size_t(i)])
                continue;
            while (seeds[s] != i)
                ++s;
            processed[size_t(i)] = 1;
            ++processedCount;
            QList<qsizetype> members{i};
            for (qsizetype j : candidates[s]) {
                if (processed[size_t(j)])
                    continue;
                const auto verdict = [&] { return verdicts.value({i, j}); };
                const auto known = standings.constFind({i, j});
                if (known != standings.cend() ? joinsAs(*known, i, j, verification, verdict)
                                              : joins(prints, i, j, threshold, verification, verdict)) {
                    members.append(j);
                    processed[size_t(j)] = 1;
                    ++processedCount;
                }
            }
            if (onSeed)
                onSeed(i, members, processedCount);
            groups.append(std::move(members));
        }
        next = last + 1;
    }
    return groups;
}

QList<QList<qsizetype>> groupPositionsAllPairs(const QList<const FeaturePrint *> &prints, float threshold,
                                               const Verification &verification)
{
    const qsizetype m = prints.size();
    std::vector<char> processed(size_t(m), 0);
    QList<QList<qsizetype>> groups;
    for (qsizetype i = 0; i < m; ++i) {
        if (processed[size_t(i)])
            continue;
        processed[size_t(i)] = 1;
        QList<qsizetype> members{i};
        for (qsizetype j = i + 1; j < m; ++j) {
            if (!processed[size_t(j)]
                && joins(prints, i, j, threshold, verification, [&] {
                       return prints[i]->distance(*prints[j]) <= threshold ? verification.confirm(i, j) : verification.accept(i, j);
                   })) {
                members.append(j);
                processed[size_t(j)] = 1;
            }
        }
        groups.append(std::move(members));
    }
    return groups;
}

std::optional<QList<DuplicateGroup>> group(const QList<PrintedImage> &images, const GroupingRules &rules,
                                           const ScanControl &control, int workers)
{
    QList<const FeaturePrint *> prints;
    prints.reserve(images.size());
    for (const PrintedImage &image : images)
        prints.append(&image.print);
    const qsizetype m = images.size();

    if (rules.started)
        rules.started(m);
    QList<DuplicateGroup> groups;
    const auto onSeed = [&](qsizetype seed, const QList<qsizetype> &positions, qsizetype processed) {
        if (positions.size() > 1) {
            QList<const PrintedImage *> members;
            QList<QUrl> urls;
            for (qsizetype p : positions) {
                members.append(&images[p]);
                urls.append(images[p].url);
            }
            const qint64 size = rules.groupSize ? rules.groupSize(members) : images[seed].size;
            const QString key = rules.keyPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            DuplicateGroup group = DuplicateGroup::make(key, size, urls);
            // Measured again for the few members of a group: how alike they are, for the screens.
            // A member the verification joined past a corner's colour is as far as its views.
            // One shown on a pad, in a window or zoomed in is as far as its reframed prints.
            for (qsizetype p : positions) {
                const float d = p == seed ? 0.0f : images[seed].print.distance(images[p].print);
                const float reach = rules.verification.candidateThreshold;
                float shown = rules.verification.isOn() ? candidateDistance(images[seed].print, images[p].print, d, reach) : d;
                if (rules.verification.isOn() && !rules.verification.reframed.isEmpty() && p != seed && !(shown <= rules.threshold))
                    shown = std::fmin(shown, rules.verification.reframedDistance(prints, seed, p));
                group.distances.append(shown);
            }
            groups.append(std::move(group));
        }
        if (rules.seedDone)
            rules.seedDone(seed, processed, m);
    };
    if (!groupPositions(prints, rules.threshold, control, workers, onSeed, rules.verification))
        return std::nullopt;
    return groups;
}

} // namespace SimilarityGrouper
