#include "partverifier.h"

#include "similaritydetector.h"

#include <algorithm>

PartVerifier::PartVerifier(QList<const FeaturePrint *> prints, Decode decode)
    : m_prints(std::move(prints)), m_decode(std::move(decode)),
      m_made(std::make_unique<std::once_flag[]>(size_t(m_prints.size()))), m_features(size_t(m_prints.size())),
      m_done(size_t(m_prints.size()), 0)
{
}

PartVerifier::~PartVerifier() = default;

Verification PartVerifier::verification(float threshold) const
{
    Verification out;
    out.candidateThreshold = std::max(threshold, SimilarityDetector::candidateThreshold);
    out.accept = [this](qsizetype a, qsizetype b) { return accept(a, b); };
    out.questioned = [this](qsizetype a, qsizetype b) { return questioned(*m_prints[a], *m_prints[b]); };
    out.confirm = [this](qsizetype a, qsizetype b) { return confirm(a, b); };
    return out;
}

const LocalFeatures &PartVerifier::features(qsizetype position) const
{
    std::call_once(m_made[size_t(position)], [&] {
        m_features[size_t(position)] = LocalFeatures::compute(m_decode(position));
        m_done[size_t(position)] = 1;
    });
    return m_features[size_t(position)];
}

qsizetype PartVerifier::featuresMade() const
{
    return std::count(m_done.begin(), m_done.end(), char(1));
}

bool PartVerifier::accept(qsizetype a, qsizetype b) const
{
    return SimilarityDetector::worthVerifying(*m_prints[a], *m_prints[b])
            && LocalFeatures::sharePart(features(a), features(b)) && LocalFeatures::samePage(features(a), features(b));
}

bool PartVerifier::questioned(const FeaturePrint &a, const FeaturePrint &b)
{
    const auto pageLike = [](const FeaturePrint &print) {
        return print.flatness() >= questionedFrom && print.flatness() < FeaturePrint::flatFrom;
    };
    return pageLike(a) && pageLike(b);
}

bool PartVerifier::confirm(qsizetype a, qsizetype b) const
{
    return LocalFeatures::samePage(features(a), features(b));
}
