#include "similaritygrouper.h"

#include "printindex.h"

#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <vector>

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

// Whether position j joins seed i: near enough by their prints (and, for a pair the verification
// questions, confirmed by it), or within the candidate threshold and accepted by the verification.
// `verdict` gives the verification's answer, and is asked only when it decides.
template<typename Verdict>
bool joins(const FeaturePrint &seed, const FeaturePrint &other, qsizetype i, qsizetype j, float threshold,
           const Verification &verification, const Verdict &verdict)
{
    // A distance that is not a number fails these comparisons and so is not similar.
    const float d = seed.distance(other);
    if (d <= threshold)
        return !(verification.vetoes() && verification.questioned(i, j)) || verdict();
    const float reach = verification.candidateThreshold;
    return verification.isOn() && candidateDistance(seed, other, d, reach) <= reach && verdict();
}

} // namespace

std::optional<QList<QList<qsizetype>>> groupPositions(const QList<const FeaturePrint *> &prints, float threshold,
                                                      const ScanControl &control, int workers,
                                                      const SeedCallback &onSeed, const Verification &verification)
{
    const qsizetype m = prints.size();
    workers = workerCount(workers);
    const PrintIndex index(prints, verification.isOn() ? std::max(threshold, verification.candidateThreshold) : threshold,
                           verification.isOn() ? PrintIndex::Offer::Candidates : PrintIndex::Offer::Near);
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
        if (!index.candidates(seeds, processed, candidates, workers > 1 ? &pool : nullptr, cancelled))
            return std::nullopt;

        // The pairs of this block that only the verification can decide, decided on the workers
        // at once. A pair whose later position an earlier seed then takes is asked in vain.
        QHash<std::pair<qsizetype, qsizetype>, bool> verdicts;
        if (verification.isOn() || verification.vetoes()) {
            // The pairs asked, and whether each is to be confirmed (within the threshold) or
            // accepted (beyond it).
            std::vector<std::pair<qsizetype, qsizetype>> asked;
            std::vector<char> confirming;
            for (size_t k = 0; k < seeds.size(); ++k) {
                for (qsizetype j : candidates[k]) {
                    if (processed[size_t(j)])
                        continue;
                    const FeaturePrint &seed = *prints[seeds[k]];
                    const float d = seed.distance(*prints[j]);
                    if (d <= threshold) {
                        if (verification.vetoes() && verification.questioned(seeds[k], j)) {
                            asked.emplace_back(seeds[k], j);
                            confirming.push_back(1);
                        }
                    } else if (verification.isOn()
                               && candidateDistance(seed, *prints[j], d, verification.candidateThreshold) <= verification.candidateThreshold) {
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
                if (joins(*prints[i], *prints[j], i, j, threshold, verification, [&] { return verdicts.value({i, j}); })) {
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
                && joins(*prints[i], *prints[j], i, j, threshold, verification, [&] {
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
            for (qsizetype p : positions) {
                const float d = p == seed ? 0.0f : images[seed].print.distance(images[p].print);
                const float reach = rules.verification.candidateThreshold;
                group.distances.append(rules.verification.isOn() ? candidateDistance(images[seed].print, images[p].print, d, reach) : d);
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
