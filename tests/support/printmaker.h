#pragma once

#include "image/featureprint.h"

#include <QList>

#include <cmath>
#include <random>

// Collections of prints for tests and benchmarks of the grouping.

// Prints shaped like real ones: unit-length views whose low frequencies carry most of the
// weight, a few views per print with their own shapes, mirror images made the way the print
// makes them (odd horizontal frequencies change sign).
class PrintMaker
{
public:
    using View = FeaturePrint::View;

    explicit PrintMaker(quint32 seed) : m_random(seed) { }

    View randomView()
    {
        View view{};
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (int i = 0; i < FeaturePrint::length; ++i) {
            const int u = (i + 1) % FeaturePrint::frequencies;
            const int v = (i + 1) / FeaturePrint::frequencies;
            view[size_t(i)] = normal(m_random) / float(1 + u + v);
        }
        return normalised(view);
    }

    View near(const View &view, float amount)
    {
        View out = view;
        std::normal_distribution<float> normal(0.0f, amount / std::sqrt(float(FeaturePrint::length)));
        for (float &value : out)
            value += normal(m_random);
        return normalised(out);
    }

    static View mirrored(const View &view)
    {
        View out{};
        for (int i = 0; i < FeaturePrint::length; ++i) {
            const int u = (i + 1) % FeaturePrint::frequencies;
            out[size_t(i)] = (u % 2) ? -view[size_t(i)] : view[size_t(i)];
        }
        return out;
    }

    static FeaturePrint print(const QList<View> &views, const QList<float> &aspects, qsizetype mirroredCount)
    {
        return FeaturePrint::fromParts(views, std::min(mirroredCount, views.size()), aspects);
    }

    // The prints as the grouping takes them.
    static QList<const FeaturePrint *> pointers(const QList<FeaturePrint> &prints)
    {
        QList<const FeaturePrint *> out;
        for (const FeaturePrint &p : prints)
            out.append(&p);
        return out;
    }

    float uniform() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_random); }
    qsizetype below(qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(m_random); }

    // `count` prints, `viewCount` views each; a share of them are near copies of earlier
    // prints: the same picture with noise, its mirror image, one of its parts as a whole
    // picture, a turned copy (its whole and centre turned, its other views its own), or a copy in
    // another shape (which the shape rule must keep apart). With more views than the first look
    // has, the later ones are a second look.
    QList<FeaturePrint> collection(qsizetype count, int viewCount)
    {
        QList<FeaturePrint> prints;
        prints.reserve(count);
        // Shapes of the views relative to the whole frame: centre, left and right strips, corners,
        // top and bottom bands.
        const QList<float> relative{1.0f, 1.0f, 0.85f, 0.85f, 1.0f, 1.0f, 1.0f, 1.0f, 2.5f, 2.5f, 1.0f, 2.5f, 2.5f};
        // Working lists kept from print to print, so that what a large collection leaves in
        // memory is its prints, not the gaps between them.
        QList<View> own;
        QList<View> source;
        QList<float> aspects;
        for (qsizetype p = 0; p < count; ++p) {
            own.clear();
            source.clear();
            aspects.clear();
            float shape = 1.5f;
            const float roll = uniform();
            if (p > 0 && roll < 0.45f) {
                // The original's views as its print keeps them: holding the generated floats
                // of every print as well would double the memory of a large collection.
                const FeaturePrint &original = prints[below(p)];
                for (qsizetype v = 0; v < original.viewCount(); ++v)
                    source.append(original.view(v));
                const float amount = 0.05f + 0.5f * uniform(); // some within the threshold, some not
                const float kind = uniform();
                if (kind < 0.4f) {
                    for (const View &v : source)
                        own.append(near(v, amount));
                    // A captioned copy: only its top and bottom bands are still near.
                    if (viewCount > FeaturePrint::bottomView && uniform() < 0.5f) {
                        for (qsizetype v = 0; v < FeaturePrint::bandsFrom; ++v)
                            own[v] = randomView();
                    }
                } else if (kind < 0.6f) {
                    for (const View &v : source)
                        own.append(near(mirrored(v), amount));
                } else if (kind < 0.7f) {
                    const FeaturePrint::Turn turn = FeaturePrint::turns[below(std::size(FeaturePrint::turns))];
                    for (const View &v : source)
                        own.append(own.size() < 2 ? near(FeaturePrint::turned(v, turn), amount) : randomView());
                    if (FeaturePrint::transposes(turn))
                        shape = 1.0f / shape;
                } else if (kind < 0.85f) {
                    // A crop: this picture's whole frame is a part of the original.
                    own.append(near(source[1 + below(std::min<qsizetype>(source.size(), FeaturePrint::bandsFrom) - 1)], amount));
                    for (int v = 1; v < viewCount; ++v)
                        own.append(randomView());
                } else {
                    for (const View &v : source)
                        own.append(near(v, amount));
                    shape = uniform() < 0.5f ? 0.75f : 1.9f;
                }
            } else {
                for (int v = 0; v < viewCount; ++v)
                    own.append(randomView());
            }
            while (own.size() < viewCount)
                own.append(randomView());
            own.resize(viewCount);
            for (int v = 0; v < viewCount; ++v)
                aspects.append(shape * relative[v]);
            prints.append(print(own, aspects, std::min(viewCount, 4)));
        }
        return prints;
    }

private:
    static View normalised(View view)
    {
        float norm = 0;
        for (float v : view)
            norm += v * v;
        norm = std::sqrt(norm);
        for (float &v : view)
            v /= norm;
        return view;
    }

    std::mt19937 m_random;
};

