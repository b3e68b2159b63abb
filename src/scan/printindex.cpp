#include "printindex.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMASIFT_HAVE_AVX2_KERNEL 1
#endif

namespace {

constexpr int L = FeaturePrint::length;
constexpr int P = PrintIndex::projected;
constexpr int W = PrintIndex::lanes;

// The relative error of a squared norm or a dot product of `projected` floats is far below
// this; scaling both norms down by it keeps every view whose true projected distance is
// within the threshold.
constexpr float roundingShare = 1e-5f;

bool finite(const FeaturePrint &print)
{
    for (qsizetype v = 0; v < print.viewCount(); ++v) {
        const FeaturePrint::View view = print.view(v);
        if (!std::all_of(view.begin(), view.end(), [](float x) { return std::isfinite(x); }))
            return false;
    }
    // A mirror image is a view with some signs changed: finite when the view is.
    return true;
}

// Whether a view has a table: a bottom band only counts together with its top band, which
// finds the pair. A second look counts by the second smallest of its three distances, so two of
// its views are at least that near: of any two, one is among its first two views, whose tables
// find every pair; its last view has none.
bool isLookedUp(qsizetype v)
{
    static_assert(FeaturePrint::secondLookViews - FeaturePrint::secondLookAgreeing + 1 == 2);
    return v != FeaturePrint::bottomView && v < FeaturePrint::secondLookFrom + 2;
}

float squaredNorm(const float *v)
{
    float sum = 0;
    for (int c = 0; c < P; ++c)
        sum += v[c] * v[c];
    return sum;
}

} // namespace

// Projected views stored `lanes` at a time, coordinate by coordinate. Views come in the order
// of the prints they belong to, in bands of `band` views, and within a band in the order of
// their first coordinate: the views of the prints after a seed are the bands from the one
// holding the seed's successor on, and each group of lanes has a narrow range of first
// coordinates, outside of which lies no query that can come near it.
struct PrintIndex::Table
{
    static constexpr qsizetype band = 2048;

    // Per group of lanes, projected × lanes whole numbers: a view's coordinates as its print
    // keeps them, each slot's times 2 to the power in `exponents` (the floats they make are the
    // view's own, exactly), in a third of the memory of floats.
    std::vector<qint16> coordinates;
    std::vector<qint8> exponents;   // per slot
    std::vector<float> norms;       // per slot: squared projected norm, scaled down for rounding
    std::vector<qint32> owners;     // per slot: the print's position; -1 for padding
    std::vector<float> lowest, highest; // per group: the range of its first coordinates
    std::vector<qint32> firstSlot;  // per position p: the first slot of the band holding p's first view
    qsizetype used = 0;

    void add(const qint16 *view, qint8 exponent, qint32 owner)
    {
        if (qsizetype(m_pendingOwners.size()) == 0)
            m_bandStart = used;
        while (qsizetype(firstSlot.size()) <= owner)
            firstSlot.push_back(qint32(m_bandStart));
        m_pending.insert(m_pending.end(), view, view + P);
        m_pendingExponents.push_back(exponent);
        m_pendingOwners.push_back(owner);
        ++used;
        if (qsizetype(m_pendingOwners.size()) == band)
            flush();
    }

    void finish(qsizetype prints)
    {
        flush();
        // An even count of groups, so that the scan always takes two at a time; padding
        // never passes, its norm being infinite.
        const qsizetype target = (used + 2 * W - 1) / (2 * W) * (2 * W);
        while (used < target) {
            const qint16 zero[P] = {};
            place(zero, 0, std::numeric_limits<float>::infinity(), -1);
        }
        firstSlot.resize(size_t(prints) + 1, qint32(used));
        std::vector<qint16>().swap(m_pending);
        std::vector<qint8>().swap(m_pendingExponents);
        std::vector<qint32>().swap(m_pendingOwners);
    }

    qsizetype groups() const { return used / W; }

    void reserve(qsizetype views, qsizetype prints)
    {
        firstSlot.reserve(size_t(prints) + 1);
        // Padding: up to two groups.
        const qsizetype room = (views + 2 * W - 1) / (2 * W) * (2 * W);
        coordinates.reserve(size_t(room * P));
        exponents.reserve(size_t(room));
        norms.reserve(size_t(room));
        owners.reserve(size_t(room));
        lowest.reserve(size_t(room / W));
        highest.reserve(size_t(room / W));
    }

private:
    void flush()
    {
        std::vector<size_t> order(m_pendingOwners.size());
        std::iota(order.begin(), order.end(), size_t(0));
        const auto first = [&](size_t i) { return std::ldexp(float(m_pending[i * P]), m_pendingExponents[i]); };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return first(a) < first(b); });
        const qsizetype start = used - qsizetype(order.size());
        used = start;
        for (size_t i : order) {
            const qint16 *view = m_pending.data() + i * P;
            float values[P];
            for (int c = 0; c < P; ++c)
                values[c] = std::ldexp(float(view[c]), m_pendingExponents[i]);
            place(view, m_pendingExponents[i], squaredNorm(values) * (1.0f - roundingShare), m_pendingOwners[i]);
        }
        m_pending.clear();
        m_pendingExponents.clear();
        m_pendingOwners.clear();
    }

    void place(const qint16 *view, qint8 exponent, float norm, qint32 owner)
    {
        const qsizetype slot = qsizetype(owners.size());
        if (slot % W == 0) {
            coordinates.resize(coordinates.size() + size_t(P * W), 0);
            lowest.push_back(std::numeric_limits<float>::infinity());
            highest.push_back(-std::numeric_limits<float>::infinity());
        }
        qint16 *group = coordinates.data() + size_t(slot / W) * P * W;
        for (int c = 0; c < P; ++c)
            group[c * W + slot % W] = view[c];
        if (owner >= 0) {
            const float first = std::ldexp(float(view[0]), exponent);
            lowest.back() = std::min(lowest.back(), first);
            highest.back() = std::max(highest.back(), first);
        }
        exponents.push_back(exponent);
        norms.push_back(norm);
        owners.push_back(owner);
        used = qsizetype(owners.size());
    }

    std::vector<qint16> m_pending; // the views of the band being filled, P values each
    std::vector<qint8> m_pendingExponents;
    std::vector<qint32> m_pendingOwners;
    qsizetype m_bandStart = 0;
};

struct PrintIndex::Query
{
    float values[P];
    float norm; // squared, scaled down for rounding
    int seed;   // index of the seed in the block
    qsizetype position; // the seed's position
    const FeaturePrint *print;
    int view;
    FeaturePrint::Turn turn; // of the other print's view
};

namespace {

struct Hit
{
    int seed;
    qint32 owner;
};

// The queries of a block for one table, in the order of their first coordinate.
struct Queries
{
    const PrintIndex::Query *list = nullptr;
    const float *firsts = nullptr; // each query's first coordinate
    int count = 0;
    float radiusSquared = 0;
    float reach = 0; // how far a first coordinate may be from a view's and the pair still pass
    int view = 0;    // the table's view
    float threshold = 0;
    const QList<const FeaturePrint *> *prints = nullptr;
    const std::vector<char> *skip = nullptr;
    PrintIndex::Offer offer = PrintIndex::Offer::Near;

    // A view that passed the bound is measured in full, here on the worker, so that only
    // the prints really within the threshold through this pair of views come back.
    void keep(int q, qint32 owner, std::vector<Hit> &hits) const
    {
        const PrintIndex::Query &query = list[q];
        if (owner <= query.position || (*skip)[size_t(owner)])
            return;
        const FeaturePrint &other = *(*prints)[owner];
        if (query.print->viewDistance(query.view, other, view, query.turn) > threshold)
            return;
        // A pair the print rules out whatever its views (distance() is infinite) is never offered;
        // for a second stage, one that only a corner's colour rules out is.
        const bool ruledOut = offer == PrintIndex::Offer::Views        ? false
                              : offer == PrintIndex::Offer::Candidates ? query.print->ruledOutBesideCorner(other)
                                                                       : query.print->ruledOut(other);
        if (!ruledOut)
            hits.push_back({query.seed, owner});
    }

    // The queries whose first coordinate lies within reach of [lowest, highest].
    std::pair<int, int> near(float lowest, float highest) const
    {
        const int begin = int(std::lower_bound(firsts, firsts + count, lowest - reach) - firsts);
        const int end = int(std::upper_bound(firsts + begin, firsts + count, highest + reach) - firsts);
        return {begin, end};
    }
};

// The coordinates of group g of a table as floats: the views' own values, exactly.
void expand(const PrintIndex::Table &table, qsizetype g, float *out)
{
    const qint16 *values = table.coordinates.data() + size_t(g) * P * W;
    const qint8 *exponents = table.exponents.data() + size_t(g) * W;
    for (int c = 0; c < P; ++c) {
        for (int lane = 0; lane < W; ++lane)
            out[c * W + lane] = std::ldexp(float(values[c * W + lane]), exponents[lane]);
    }
}

// The squared projected distance of every query against the views of groups [begin, end) of
// a table (two at a time, `begin` even) is bounded from below; every slot that may be within
// the radius is added to `hits`.
void scanPlain(const PrintIndex::Table &table, qsizetype begin, qsizetype end, const Queries &queries,
               std::vector<Hit> &hits)
{
    for (qsizetype g = begin; g < end; ++g) {
        const auto [first, last] = queries.near(table.lowest[size_t(g)], table.highest[size_t(g)]);
        if (first >= last)
            continue;
        float group[P * W];
        expand(table, g, group);
        const float *norms = table.norms.data() + size_t(g) * W;
        for (int q = first; q < last; ++q) {
            const PrintIndex::Query &query = queries.list[q];
            float dot[W] = {};
            for (int c = 0; c < P; ++c) {
                for (int lane = 0; lane < W; ++lane)
                    dot[lane] += group[c * W + lane] * query.values[c];
            }
            for (int lane = 0; lane < W; ++lane) {
                if (norms[lane] + query.norm - 2.0f * dot[lane] <= queries.radiusSquared)
                    queries.keep(q, table.owners[size_t(g * W + lane)], hits);
            }
        }
    }
}

#ifdef LUMASIFT_HAVE_AVX2_KERNEL
__attribute__((target("avx2,fma"))) void expandAvx2(const PrintIndex::Table &table, qsizetype g, float *out)
{
    const qint16 *values = table.coordinates.data() + size_t(g) * P * W;
    // 2^e as a float: the exponent's bits with its bias, nothing in the mantissa.
    qint64 packed;
    std::memcpy(&packed, table.exponents.data() + size_t(g) * W, sizeof packed);
    const __m256i biased = _mm256_add_epi32(_mm256_cvtepi8_epi32(_mm_cvtsi64_si128(packed)), _mm256_set1_epi32(127));
    const __m256 scales = _mm256_castsi256_ps(_mm256_slli_epi32(biased, 23));
    for (int c = 0; c < P; ++c) {
        const __m128i whole = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + c * W));
        _mm256_store_ps(out + c * W, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(whole)), scales));
    }
}

// The same with eight lanes in a register, four queries against two groups at a time.
__attribute__((target("avx2,fma"))) void scanAvx2(const PrintIndex::Table &table, qsizetype begin, qsizetype end,
                                                  const Queries &queries, std::vector<Hit> &hits)
{
    const __m256 radius = _mm256_set1_ps(queries.radiusSquared);
    const __m256 two = _mm256_set1_ps(2.0f);
    const PrintIndex::Query *list = queries.list;
    const auto note = [&](__m256 bound, int q, qsizetype g) __attribute__((target("avx2,fma"))) {
        int mask = _mm256_movemask_ps(_mm256_cmp_ps(bound, radius, _CMP_LE_OQ));
        while (mask) {
            const int lane = __builtin_ctz(unsigned(mask));
            mask &= mask - 1;
            queries.keep(q, table.owners[size_t(g * W + lane)], hits);
        }
    };
    for (qsizetype g = begin; g + 1 < end; g += 2) {
        const auto [first, last] = queries.near(std::min(table.lowest[size_t(g)], table.lowest[size_t(g + 1)]),
                                                std::max(table.highest[size_t(g)], table.highest[size_t(g + 1)]));
        if (first >= last)
            continue;
        alignas(32) float a[P * W];
        alignas(32) float b[P * W];
        expandAvx2(table, g, a);
        expandAvx2(table, g + 1, b);
        const __m256 normA = _mm256_loadu_ps(table.norms.data() + size_t(g) * W);
        const __m256 normB = _mm256_loadu_ps(table.norms.data() + size_t(g + 1) * W);
        int q = first;
        for (; q + 4 <= last; q += 4) {
            __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
            __m256 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
            for (int c = 0; c < P; ++c) {
                const __m256 ea = _mm256_loadu_ps(a + c * W);
                const __m256 eb = _mm256_loadu_ps(b + c * W);
                const __m256 q0 = _mm256_broadcast_ss(&list[q].values[c]);
                a0 = _mm256_fmadd_ps(ea, q0, a0);
                b0 = _mm256_fmadd_ps(eb, q0, b0);
                const __m256 q1 = _mm256_broadcast_ss(&list[q + 1].values[c]);
                a1 = _mm256_fmadd_ps(ea, q1, a1);
                b1 = _mm256_fmadd_ps(eb, q1, b1);
                const __m256 q2 = _mm256_broadcast_ss(&list[q + 2].values[c]);
                a2 = _mm256_fmadd_ps(ea, q2, a2);
                b2 = _mm256_fmadd_ps(eb, q2, b2);
                const __m256 q3 = _mm256_broadcast_ss(&list[q + 3].values[c]);
                a3 = _mm256_fmadd_ps(ea, q3, a3);
                b3 = _mm256_fmadd_ps(eb, q3, b3);
            }
            __m256 bounds[8];
            for (int k = 0; k < 4; ++k) {
                const __m256 qn = _mm256_set1_ps(list[q + k].norm);
                bounds[k] = _mm256_fnmadd_ps(two, k == 0 ? a0 : k == 1 ? a1 : k == 2 ? a2 : a3, _mm256_add_ps(normA, qn));
                bounds[4 + k] = _mm256_fnmadd_ps(two, k == 0 ? b0 : k == 1 ? b1 : k == 2 ? b2 : b3, _mm256_add_ps(normB, qn));
            }
            // Nearly always every bound passes the radius: one test for all eight.
            const __m256 least = _mm256_min_ps(_mm256_min_ps(_mm256_min_ps(bounds[0], bounds[1]), _mm256_min_ps(bounds[2], bounds[3])),
                                               _mm256_min_ps(_mm256_min_ps(bounds[4], bounds[5]), _mm256_min_ps(bounds[6], bounds[7])));
            if (_mm256_movemask_ps(_mm256_cmp_ps(least, radius, _CMP_LE_OQ)) != 0) {
                for (int k = 0; k < 4; ++k) {
                    note(bounds[k], q + k, g);
                    note(bounds[4 + k], q + k, g + 1);
                }
            }
        }
        for (; q < last; ++q) {
            __m256 da = _mm256_setzero_ps(), db = da;
            for (int c = 0; c < P; ++c) {
                const __m256 v = _mm256_broadcast_ss(&list[q].values[c]);
                da = _mm256_fmadd_ps(_mm256_loadu_ps(a + c * W), v, da);
                db = _mm256_fmadd_ps(_mm256_loadu_ps(b + c * W), v, db);
            }
            const __m256 qn = _mm256_set1_ps(list[q].norm);
            note(_mm256_fnmadd_ps(two, da, _mm256_add_ps(normA, qn)), q, g);
            note(_mm256_fnmadd_ps(two, db, _mm256_add_ps(normB, qn)), q, g + 1);
        }
    }
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return have;
}
#endif

std::atomic<bool> portableOnly{false};

void scan(const PrintIndex::Table &table, qsizetype begin, qsizetype end, const Queries &queries, std::vector<Hit> &hits)
{
#ifdef LUMASIFT_HAVE_AVX2_KERNEL
    if (haveAvx2() && !portableOnly)
        return scanAvx2(table, begin, end, queries, hits);
#endif
    scanPlain(table, begin, end, queries, hits);
}

} // namespace

PrintIndex::PrintIndex(const QList<const FeaturePrint *> &prints, float threshold, Offer offer)
    : m_count(prints.size()), m_offer(offer), m_prints(prints)
{
    // The distance of two views over `projected` coordinates is at most their distance, so a
    // bound past the threshold rules the pair out; the margin keeps every pair distance()
    // could place within the threshold, its sums being taken in another order.
    const float t = std::max(threshold, 0.0f);
    m_threshold = threshold;
    const float radius = t * 1.0001f + 1e-6f;
    m_radiusSquared = radius * radius + 1e-6f;
    m_reach = std::sqrt(m_radiusSquared) * 1.001f + 1e-6f;

    m_wild.assign(size_t(m_count), 0);
    for (qsizetype p = 0; p < m_count; ++p) {
        m_wild[size_t(p)] = finite(*prints[p]) ? 0 : 1;
        if (m_wild[size_t(p)])
            m_wildList.push_back(p);
    }

    // The spread of each coordinate, from the whole frames of up to 4,000 prints spread over
    // the list.
    std::vector<double> sum(L, 0.0), sumSquares(L, 0.0);
    double sampled = 0;
    const qsizetype step = std::max<qsizetype>(1, m_count / 4000);
    for (qsizetype p = 0; p < m_count; p += step) {
        if (m_wild[size_t(p)] || prints[p]->viewCount() == 0)
            continue;
        const FeaturePrint::View view = prints[p]->view(0);
        for (int c = 0; c < L; ++c) {
            sum[size_t(c)] += view[size_t(c)];
            sumSquares[size_t(c)] += double(view[size_t(c)]) * view[size_t(c)];
        }
        ++sampled;
    }
    std::vector<double> variance(L, 0.0);
    for (int c = 0; c < L; ++c) {
        const double mean = sum[size_t(c)] / std::max(1.0, sampled);
        variance[size_t(c)] = sumSquares[size_t(c)] / std::max(1.0, sampled) - mean * mean;
    }
    std::vector<int> order(L);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return variance[size_t(a)] > variance[size_t(b)]; });
    m_order.assign(order.begin(), order.begin() + P);

    // One table per view: the whole frames, the centres, and so on.
    qsizetype views = 0;
    for (qsizetype p = 0; p < m_count; ++p) {
        if (!m_wild[size_t(p)]) {
            views = std::max(views, prints[p]->viewCount());
            m_mirrored = std::max(m_mirrored, prints[p]->mirroredCount());
        }
    }
    m_tables.resize(size_t(views));
    // Room for every view at once: tables that grew by doubling would, all together, hold up
    // to twice the memory they need at the peak of a large collection.
    std::vector<qsizetype> counts(size_t(views), 0);
    for (qsizetype p = 0; p < m_count; ++p) {
        if (m_wild[size_t(p)])
            continue;
        for (qsizetype v = 0; v < prints[p]->viewCount(); ++v) {
            if (prints[p]->isUsable(v) && isLookedUp(v))
                ++counts[size_t(v)];
        }
    }
    for (size_t t = 0; t < m_tables.size(); ++t)
        m_tables[t].reserve(counts[t], m_count);
    qint16 whole[P];
    for (qsizetype p = 0; p < m_count; ++p) {
        if (m_wild[size_t(p)])
            continue;
        const FeaturePrint &print = *prints[p];
        for (qsizetype v = 0; v < print.viewCount(); ++v) {
            // A bottom band only counts together with its top band, which finds the pair, and the
            // last view of a second look with its first two.
            if (!print.isUsable(v) || !isLookedUp(v))
                continue;
            const qint16 *stored = print.storedView(v);
            for (int c = 0; c < P; ++c)
                whole[c] = stored[m_order[size_t(c)]];
            m_tables[size_t(v)].add(whole, print.storedExponent(v), qint32(p));
        }
    }
    for (Table &table : m_tables)
        table.finish(m_count);
}

PrintIndex::~PrintIndex() = default;

void PrintIndex::usePortableScanOnly(bool portable)
{
    portableOnly = portable;
}

void PrintIndex::project(const FeaturePrint::View &view, float *out) const
{
    for (int c = 0; c < P; ++c)
        out[c] = view[size_t(m_order[size_t(c)])];
}

bool PrintIndex::candidates(const std::vector<qsizetype> &seeds, const std::vector<char> &skip,
                            std::vector<std::vector<qsizetype>> &out, QThreadPool *pool,
                            const std::function<bool()> &cancelled) const
{
    out.resize(std::max(out.size(), seeds.size()));
    for (size_t s = 0; s < seeds.size(); ++s)
        out[s].clear();
    if (seeds.empty())
        return true;

    // The queries of every seed, per table: the seed's whole frame against every view but the
    // bands and its mirror image against every view that has one, its other views (and their
    // mirror images) against whole frames, centre against centre, top band against top bands.
    const int tableCount = int(m_tables.size());
    auto queries = std::vector<std::vector<Query>>(size_t(tableCount));
    using Turn = FeaturePrint::Turn;
    const auto addQuery = [&](qsizetype table, const FeaturePrint::View &view, qsizetype s, qsizetype v, Turn turn) {
        Query query;
        project(view, query.values);
        query.norm = squaredNorm(query.values) * (1.0f - roundingShare);
        query.seed = int(s);
        query.position = seeds[size_t(s)];
        query.print = m_prints[query.position];
        query.view = int(v);
        query.turn = turn;
        queries[size_t(table)].push_back(query);
    };
    qsizetype first = m_count;
    for (size_t s = 0; s < seeds.size(); ++s) {
        const qsizetype seed = seeds[s];
        if (seed < 0 || seed >= m_count || m_wild[size_t(seed)])
            continue;
        first = std::min(first, seed + 1);
        const FeaturePrint &print = *m_prints[seed];
        for (qsizetype v = 0; v < print.viewCount(); ++v) {
            if (!print.isUsable(v))
                continue;
            const bool mirrored = v < print.mirroredCount();
            const FeaturePrint::View view = print.view(v);
            const FeaturePrint::View mirror = mirrored ? print.mirroredView(v) : FeaturePrint::View{};
            // The top band is compared only with the other's top band (and the bottom band
            // with the bottom band, both having to be near: the top band alone finds the pair),
            // a second look only with the other's (its first two views find the pair).
            if (v >= FeaturePrint::bandsFrom) {
                if (isLookedUp(v) && v < tableCount)
                    addQuery(v, view, qsizetype(s), v, Turn::None);
                continue;
            }
            // A turned copy: the seed's view turned back, against the other's view as it is,
            // for the whole and the centre.
            const auto addTurned = [&](qsizetype table) {
                if (!mirrored || table >= m_mirrored)
                    return;
                for (Turn turn : FeaturePrint::turns)
                    addQuery(table, FeaturePrint::turned(view, FeaturePrint::inverse(turn)), qsizetype(s), v, turn);
            };
            if (v == 0) {
                for (qsizetype t = 0; t < std::min<qsizetype>(tableCount, FeaturePrint::bandsFrom); ++t) {
                    addQuery(t, view, qsizetype(s), 0, Turn::None);
                    if (mirrored && t < m_mirrored)
                        addQuery(t, mirror, qsizetype(s), 0, Turn::Mirror);
                }
                addTurned(0);
                continue;
            }
            addQuery(0, view, qsizetype(s), v, Turn::None);
            if (mirrored)
                addQuery(0, mirror, qsizetype(s), v, Turn::Mirror);
            if (v == 1 && tableCount > 1) {
                addQuery(1, view, qsizetype(s), v, Turn::None);
                if (mirrored)
                    addQuery(1, mirror, qsizetype(s), v, Turn::Mirror);
                addTurned(1);
            }
        }
    }

    auto byTable = std::vector<Queries>(size_t(tableCount));
    auto firsts = std::vector<std::vector<float>>(size_t(tableCount));
    for (int t = 0; t < tableCount; ++t) {
        std::sort(queries[size_t(t)].begin(), queries[size_t(t)].end(),
                  [](const Query &a, const Query &b) { return a.values[0] < b.values[0]; });
        for (const Query &query : queries[size_t(t)])
            firsts[size_t(t)].push_back(query.values[0]);
        byTable[size_t(t)] = {queries[size_t(t)].data(), firsts[size_t(t)].data(), int(queries[size_t(t)].size()),
                              m_radiusSquared, m_reach, t, m_threshold, &m_prints, &skip, m_offer};
    }

    // Stretches of each table's groups, an even count each, taken by the workers in turn.
    struct Work
    {
        int table;
        qsizetype begin, end;
    };
    std::vector<Work> work;
    for (int t = 0; t < tableCount; ++t) {
        const Table &table = m_tables[size_t(t)];
        const int count = int(queries[size_t(t)].size());
        if (count == 0 || first >= m_count)
            continue;
        const qsizetype begin = table.firstSlot[size_t(first)] / W / 2 * 2;
        const qsizetype chunk = std::max<qsizetype>(16, 32768 / count) / 2 * 2;
        for (qsizetype g = begin; g < table.groups(); g += chunk)
            work.push_back({t, g, std::min(table.groups(), g + chunk)});
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    std::mutex merge;
    std::vector<Hit> allHits;
    const auto run = [&] {
        std::vector<Hit> hits;
        for (size_t w; !stopped && (w = next.fetch_add(1)) < work.size();) {
            if (cancelled && cancelled()) {
                stopped = true;
                break;
            }
            const Work &item = work[w];
            scan(m_tables[size_t(item.table)], item.begin, item.end, byTable[size_t(item.table)], hits);
        }
        const std::lock_guard lock(merge);
        allHits.insert(allHits.end(), hits.begin(), hits.end());
    };
    const int helpers = pool && work.size() > 1 ? pool->maxThreadCount() : 0;
    for (int h = 0; h < helpers; ++h)
        pool->start(run);
    run();
    if (helpers > 0)
        pool->waitForDone();
    if (stopped || (cancelled && cancelled()))
        return false;

    for (const Hit &hit : allHits)
        out[size_t(hit.seed)].push_back(hit.owner);
    for (size_t s = 0; s < seeds.size(); ++s) {
        const qsizetype seed = seeds[s];
        if (seed < 0 || seed >= m_count)
            continue;
        std::vector<qsizetype> &found = out[s];
        if (m_wild[size_t(seed)]) {
            for (qsizetype p = seed + 1; p < m_count; ++p) {
                if (!skip[size_t(p)])
                    found.push_back(p);
            }
            continue;
        }
        for (qsizetype p : m_wildList) {
            if (p > seed && !skip[size_t(p)])
                found.push_back(p);
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    return true;
}

bool PrintIndex::candidates(qsizetype seed, const std::vector<char> &skip, std::vector<qsizetype> &out,
                            const std::function<bool()> &cancelled) const
{
    std::vector<std::vector<qsizetype>> lists;
    const bool done = candidates(std::vector<qsizetype>{seed}, skip, lists, nullptr, cancelled);
    out = lists.empty() ? std::vector<qsizetype>{} : std::move(lists.front());
    return done;
}
