#include "printindex.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

void PrintIndex::Table::add(const float *view, qsizetype owner)
{
    owners.push_back(owner);
    data.insert(data.end(), view, view + stride);
}

void PrintIndex::Table::build()
{
    std::vector<size_t> order(owners.size());
    std::iota(order.begin(), order.end(), size_t(0));
    nodes.clear();
    if (!order.empty())
        buildNode(order, 0, order.size());
    // Views in the order of the tree's leaves, so that a leaf is read in one sweep.
    std::vector<qsizetype> sortedOwners(owners.size());
    std::vector<float> sortedData(data.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sortedOwners[i] = owners[order[i]];
        std::copy_n(data.begin() + qsizetype(order[i] * stride), stride, sortedData.begin() + qsizetype(i * stride));
    }
    owners = std::move(sortedOwners);
    data = std::move(sortedData);
}

int PrintIndex::Table::buildNode(std::vector<size_t> &order, size_t begin, size_t end)
{
    const int at = int(nodes.size());
    nodes.emplace_back();
    Node node;
    node.begin = qsizetype(begin);
    node.end = qsizetype(end);
    for (int d = 0; d < treeDimensions; ++d) {
        node.low[d] = std::numeric_limits<float>::infinity();
        node.high[d] = -std::numeric_limits<float>::infinity();
    }
    for (size_t i = begin; i < end; ++i) {
        const float *view = data.data() + order[i] * stride;
        for (int d = 0; d < treeDimensions; ++d) {
            node.low[d] = std::min(node.low[d], view[d]);
            node.high[d] = std::max(node.high[d], view[d]);
        }
    }
    if (end - begin > size_t(leafSize)) {
        int widest = 0;
        for (int d = 1; d < treeDimensions; ++d) {
            if (node.high[d] - node.low[d] > node.high[widest] - node.low[widest])
                widest = d;
        }
        const size_t middle = begin + (end - begin) / 2;
        std::nth_element(order.begin() + qsizetype(begin), order.begin() + qsizetype(middle), order.begin() + qsizetype(end),
                         [&](size_t a, size_t b) { return data[a * stride + size_t(widest)] < data[b * stride + size_t(widest)]; });
        node.left = buildNode(order, begin, middle);
        node.right = buildNode(order, middle, end);
    }
    nodes[size_t(at)] = node;
    return at;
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

    // The spread of each coordinate, from the whole frames of up to 4,000 prints spread over
    // the list.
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
    std::vector<double> variance(L, 0.0);
    for (const auto *view : sample) {
        for (int c = 0; c < L; ++c) {
            const double centred = (*view)[size_t(c)] - mean[size_t(c)];
            variance[size_t(c)] += centred * centred;
        }
    }
    m_order.resize(L);
    std::iota(m_order.begin(), m_order.end(), 0);
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        return variance[size_t(a)] > variance[size_t(b)];
    });

    std::vector<float> buffer(stride);
    const auto addView = [&](Table &table, const FeaturePrint::View &view, qsizetype owner) {
        permuted(view, buffer.data());
        table.add(buffer.data(), owner);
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
    m_all.build();
    m_whole.build();
    m_centre.build();
}

void PrintIndex::permuted(const FeaturePrint::View &view, float *out) const
{
    for (int c = 0; c < L; ++c)
        out[c] = view[size_t(m_order[size_t(c)])];
    std::fill(out + L, out + stride, 0.0f);
}

void PrintIndex::search(const Table &table, const float *query, qsizetype seed, const std::vector<char> &skip,
                        std::vector<char> &marked, std::vector<qsizetype> &found) const
{
    if (table.nodes.empty())
        return;
    int stack[128];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
        const Node &node = table.nodes[size_t(stack[--depth])];
        // The distance from the query to the node's box in the tree's coordinates is at most
        // the distance to any view inside it.
        float gap = 0;
        for (int d = 0; d < treeDimensions; ++d) {
            const float below = node.low[d] - query[d];
            const float above = query[d] - node.high[d];
            const float outside = std::max(0.0f, std::max(below, above));
            gap += outside * outside;
        }
        if (gap > m_radiusSquared)
            continue;
        if (node.left >= 0) {
            stack[depth++] = node.left;
            stack[depth++] = node.right;
            continue;
        }
        for (qsizetype at = node.begin; at < node.end; ++at) {
            const qsizetype owner = table.owners[size_t(at)];
            if (owner <= seed || skip[size_t(owner)] || marked[size_t(owner)])
                continue;
            const float *view = table.data.data() + size_t(at) * stride;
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
        if (v == 0)
            search(m_all, query.data(), seed, skip, marked, out);
        else
            search(m_whole, query.data(), seed, skip, marked, out);
        if (v == 1)
            search(m_centre, query.data(), seed, skip, marked, out);
    }
    std::sort(out.begin(), out.end());
    return true;
}
