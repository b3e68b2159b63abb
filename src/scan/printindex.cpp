#include "printindex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr int L = FeaturePrint::length;

bool finite(const FeaturePrint::View &view)
{
    return std::all_of(view.begin(), view.end(), [](float v) { return std::isfinite(v); });
}

bool finite(const FeaturePrint &print)
{
    const auto allFinite = [](const QList<FeaturePrint::View> &views) {
        return std::all_of(views.begin(), views.end(), [](const FeaturePrint::View &v) { return finite(v); });
    };
    return allFinite(print.views()) && allFinite(print.mirrors());
}

} // namespace

void PrintIndex::Table::add(const float *view, float key, qsizetype owner)
{
    keys.push_back(key);
    owners.push_back(owner);
    data.insert(data.end(), view, view + stride);
}

void PrintIndex::Table::sort()
{
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<float> sortedKeys(keys.size());
    std::vector<qsizetype> sortedOwners(keys.size());
    std::vector<float> sortedData(data.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sortedKeys[i] = keys[order[i]];
        sortedOwners[i] = owners[order[i]];
        std::copy_n(data.begin() + qsizetype(order[i] * stride), stride, sortedData.begin() + qsizetype(i * stride));
    }
    keys = std::move(sortedKeys);
    owners = std::move(sortedOwners);
    data = std::move(sortedData);
}

PrintIndex::PrintIndex(const QList<const FeaturePrint *> &prints, float threshold)
    : m_count(prints.size()), m_prints(prints)
{
    // Sums of squares are taken in another order than distance() takes them; the margin
    // keeps every print that distance() could place within the threshold.
    const float t = std::max(threshold, 0.0f);
    m_radius = t * 1.001f + 1e-5f;
    m_radiusSquared = m_radius * m_radius;

    m_wild.assign(size_t(m_count), 0);
    for (qsizetype p = 0; p < m_count; ++p) {
        m_wild[size_t(p)] = finite(*prints[p]) ? 0 : 1;
        if (m_wild[size_t(p)])
            m_wildList.push_back(p);
    }

    // The spread of each coordinate and the direction of largest spread, from the whole
    // frames of up to 4,000 prints spread over the list.
    std::vector<const FeaturePrint::View *> sample;
    const qsizetype step = std::max<qsizetype>(1, m_count / 4000);
    for (qsizetype p = 0; p < m_count; p += step) {
        if (!m_wild[size_t(p)] && !prints[p]->views().isEmpty())
            sample.push_back(&prints[p]->views().first());
    }
    std::vector<double> mean(L, 0.0);
    for (const auto *view : sample) {
        for (int c = 0; c < L; ++c)
            mean[size_t(c)] += (*view)[size_t(c)];
    }
    for (double &m : mean)
        m /= std::max<double>(1, double(sample.size()));
    std::vector<double> covariance(size_t(L * L), 0.0);
    for (const auto *view : sample) {
        double centred[L];
        for (int c = 0; c < L; ++c)
            centred[c] = (*view)[size_t(c)] - mean[size_t(c)];
        for (int a = 0; a < L; ++a) {
            for (int b = a; b < L; ++b)
                covariance[size_t(a * L + b)] += centred[a] * centred[b];
        }
    }
    for (int a = 0; a < L; ++a) {
        for (int b = 0; b < a; ++b)
            covariance[size_t(a * L + b)] = covariance[size_t(b * L + a)];
    }
    m_order.resize(L);
    std::iota(m_order.begin(), m_order.end(), 0);
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        return covariance[size_t(a * L + a)] > covariance[size_t(b * L + b)];
    });

    // Power iteration, started from the coordinate of largest spread.
    std::vector<double> direction(L, 0.0);
    direction[size_t(m_order.front())] = 1.0;
    for (int round = 0; round < 60 && !sample.empty(); ++round) {
        std::vector<double> next(L, 0.0);
        for (int a = 0; a < L; ++a) {
            double sum = 0;
            for (int b = 0; b < L; ++b)
                sum += covariance[size_t(a * L + b)] * direction[size_t(b)];
            next[size_t(a)] = sum;
        }
        double norm = 0;
        for (double v : next)
            norm += v * v;
        norm = std::sqrt(norm);
        if (!(norm > 1e-12))
            break;
        for (int a = 0; a < L; ++a)
            direction[size_t(a)] = next[size_t(a)] / norm;
    }
    m_direction.assign(stride, 0.0f);
    {
        double norm = 0;
        for (double v : direction)
            norm += v * v;
        norm = std::sqrt(norm);
        for (int c = 0; c < L; ++c)
            m_direction[size_t(c)] = float(direction[size_t(m_order[size_t(c)])] / norm);
    }

    std::vector<float> buffer(stride);
    const auto addView = [&](Table &table, const FeaturePrint::View &view, qsizetype owner) {
        permuted(view, buffer.data());
        table.add(buffer.data(), project(buffer.data()), owner);
    };
    for (qsizetype p = 0; p < m_count; ++p) {
        if (m_wild[size_t(p)])
            continue;
        const FeaturePrint &print = *prints[p];
        const auto &views = print.views();
        const auto &mirrored = print.mirrors();
        for (qsizetype v = 0; v < views.size(); ++v) {
            addView(m_all, views[v], p);
            if (v < mirrored.size())
                addView(m_all, mirrored[v], p);
        }
        if (!views.isEmpty()) {
            addView(m_whole, views[0], p);
            if (!mirrored.isEmpty())
                addView(m_whole, mirrored[0], p);
        }
        if (views.size() > 1) {
            addView(m_centre, views[1], p);
            if (mirrored.size() > 1)
                addView(m_centre, mirrored[1], p);
        }
    }
    m_all.sort();
    m_whole.sort();
    m_centre.sort();
}

void PrintIndex::permuted(const FeaturePrint::View &view, float *out) const
{
    for (int c = 0; c < L; ++c)
        out[c] = view[size_t(m_order[size_t(c)])];
    std::fill(out + L, out + stride, 0.0f);
}

float PrintIndex::project(const float *permutedView) const
{
    float sum = 0;
    for (int c = 0; c < stride; ++c)
        sum += permutedView[c] * m_direction[size_t(c)];
    return sum;
}

void PrintIndex::search(const Table &table, const float *query, float key, qsizetype seed,
                        const std::vector<char> &skip, std::vector<char> &marked, std::vector<qsizetype> &found) const
{
    // Projections are sums in float too; the window is widened by the same margin.
    const float low = key - m_radius - 1e-5f;
    const float high = key + m_radius + 1e-5f;
    const auto begin = std::lower_bound(table.keys.begin(), table.keys.end(), low);
    const auto end = std::upper_bound(begin, table.keys.end(), high);
    for (auto it = begin; it != end; ++it) {
        const size_t at = size_t(it - table.keys.begin());
        const qsizetype owner = table.owners[at];
        if (owner <= seed || skip[size_t(owner)] || marked[size_t(owner)])
            continue;
        const float *view = table.data.data() + at * stride;
        float sum = 0;
        bool near = true;
        // Coordinates come in order of decreasing spread: a far view is usually given up
        // after the first block.
        for (int block = 0; block < stride; block += 16) {
            for (int c = block; c < block + 16; ++c) {
                const float d = query[c] - view[c];
                sum += d * d;
            }
            if (sum > m_radiusSquared) {
                near = false;
                break;
            }
        }
        if (near) {
            marked[size_t(owner)] = 1;
            found.push_back(owner);
        }
    }
}

bool PrintIndex::candidates(qsizetype seed, const std::vector<char> &skip, std::vector<qsizetype> &out,
                            const std::function<bool()> &cancelled) const
{
    out.clear();
    if (seed < 0 || seed >= m_count)
        return true;
    if (m_wild[size_t(seed)]) {
        for (qsizetype p = seed + 1; p < m_count; ++p) {
            if (!skip[size_t(p)])
                out.push_back(p);
        }
        return !(cancelled && cancelled());
    }

    // Marks of the prints found so far; every mark is cleared again before returning.
    thread_local std::vector<char> marked;
    if (marked.size() < size_t(m_count))
        marked.assign(size_t(m_count), 0);
    struct Unmark
    {
        std::vector<char> &marked;
        const std::vector<qsizetype> &found;
        ~Unmark()
        {
            for (qsizetype p : found)
                marked[size_t(p)] = 0;
        }
    } unmark{marked, out};
    for (qsizetype p : m_wildList) {
        if (p > seed && !skip[size_t(p)]) {
            marked[size_t(p)] = 1;
            out.push_back(p);
        }
    }
    const auto &views = m_prints[seed]->views();
    std::vector<float> query(stride);
    for (qsizetype v = 0; v < views.size(); ++v) {
        if (cancelled && cancelled())
            return false;
        permuted(views[v], query.data());
        const float key = project(query.data());
        if (v == 0)
            search(m_all, query.data(), key, seed, skip, marked, out);
        else
            search(m_whole, query.data(), key, seed, skip, marked, out);
        if (v == 1)
            search(m_centre, query.data(), key, seed, skip, marked, out);
    }
    std::sort(out.begin(), out.end());
    return true;
}
