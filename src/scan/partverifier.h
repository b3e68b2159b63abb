#pragma once

#include "image/featureprint.h"
#include "image/localfeatures.h"
#include "similaritygrouper.h"

#include <QImage>
#include <QList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The second stage of a similarity scan over a list of prints: each picture's local features,
// made once when a pair first needs them (on whichever worker asks), and the pairs they decide:
// those the prints are not sure of (SimilarityDetector::worthVerifying, LocalFeatures::sharePart)
// and, among those the prints join, pairs of pages or slides (LocalFeatures::samePage).
class PartVerifier
{
public:
    // The picture at a position, fitted into LocalFeatures::side × LocalFeatures::side; a null
    // image when it cannot be read (it is then verified with nothing). Called from several
    // threads at once, once per position at most.
    using Decode = std::function<QImage(qsizetype position)>;

    PartVerifier(QList<const FeaturePrint *> prints, Decode decode);
    ~PartVerifier();
    PartVerifier(const PartVerifier &) = delete;
    PartVerifier &operator=(const PartVerifier &) = delete;

    // The verification for grouping these prints at `threshold`; it refers to this verifier,
    // which must outlive it.
    Verification verification(float threshold) const;

    // Whether the pictures at two positions share a part, as the verification decides a pair
    // the prints are not sure of (and, for two pages or slides, are the same page).
    bool accept(qsizetype a, qsizetype b) const;
    // Whether a pair the prints join may be two pages of one layout or two slides of one
    // template (both prints mostly a few flat levels: questionedFrom of FeaturePrint::flatness),
    // and then whether it is one page (LocalFeatures::samePage).
    static constexpr float questionedFrom = 0.5f;
    static bool questioned(const FeaturePrint &a, const FeaturePrint &b);
    bool confirm(qsizetype a, qsizetype b) const;

    const LocalFeatures &features(qsizetype position) const;
    // How many pictures have had their features made so far.
    qsizetype featuresMade() const;

private:
    QList<const FeaturePrint *> m_prints;
    Decode m_decode;
    std::unique_ptr<std::once_flag[]> m_made;
    mutable std::vector<LocalFeatures> m_features;
    mutable std::vector<char> m_done;
};
