// Quality and speed of the similarity print on a labelled set of images.
//
//   similarity_bench DIR                 prints, then pair-wise precision and recall under the
//                                        detector's greedy grouping at several thresholds
//   similarity_bench DIR --groups FILE   the same figures for groups found by another tool
//                                        (one group per line, paths separated by spaces)
//   similarity_bench DIR --speed         only the print pass, in images per second
//   similarity_bench DIR --sweep         one line of figures per threshold from 0.20 to 0.70
//   similarity_bench DIR --compute       only FeaturePrint::compute() on the first image decoded
//                                        at the print's size, in microseconds per print
//   similarity_bench DIR --without P     any of the above without the families whose name starts
//                                        with P (the flat graphics' g families: photographs only)
//   similarity_bench DIR --verify D      with the scan's second stage: pairs above the threshold
//                                        and at most D apart are similar when their local
//                                        features share a part (as SimilarityDetector verifies
//                                        them; the scan's D is its candidateThreshold); with
//                                        --explain, one line per original and copy: distances,
//                                        colours and what the local features found
//
// Files are named FAMILY__KIND.EXT: every file of one family shows the same picture (the
// original and its edits); files of different families are different pictures. Families
// whose name starts with "la-" (look-alikes: distant crops of a photograph) or "tx-"
// (textures and other low-structure pictures, alone in their family) are negatives: pictures
// chosen to resemble others, which should never be grouped.

#include "image/featureprint.h"
#include "image/imagedecoder.h"
#include "image/localfeatures.h"
#include "scan/partverifier.h"
#include "scan/similaritydetector.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

struct Item
{
    QString path;
    QString family;
    QString kind;
    bool lookAlike = false;
};

QTextStream out(stdout);

QList<Item> listItems(const QString &folder)
{
    QList<Item> items;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString base = info.completeBaseName();
        const qsizetype cut = base.indexOf(QLatin1String("__"));
        if (cut < 0)
            continue;
        Item item{info.absoluteFilePath(), base.left(cut), base.mid(cut + 2), false};
        item.lookAlike = item.family.startsWith(QLatin1String("la-")) || item.family.startsWith(QLatin1String("tx-"));
        items.append(item);
    }
    return items;
}

// Group index per item (-1 when in no group).
using Grouping = QList<int>;

Grouping greedy(const QList<std::optional<FeaturePrint>> &prints, const QList<QList<float>> &distances, float threshold)
{
    const qsizetype n = prints.size();
    Grouping group(n, -1);
    QList<bool> processed(n, false);
    int next = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (processed[i] || !prints[i])
            continue;
        processed[i] = true;
        QList<qsizetype> members{i};
        for (qsizetype j = i + 1; j < n; ++j) {
            if (!processed[j] && prints[j] && distances[i][j] <= threshold) {
                processed[j] = true;
                members.append(j);
            }
        }
        if (members.size() > 1) {
            for (qsizetype member : members)
                group[member] = next;
            ++next;
        }
    }
    return group;
}

void evaluate(const QList<Item> &items, const Grouping &group, const QString &title, bool brief = false)
{
    qint64 truePositives = 0, falsePositives = 0, positives = 0, lookAlikeGrouped = 0;
    QMap<QString, std::pair<int, int>> byKind; // kind -> (found, total), original–variant pairs
    QMap<QString, QStringList> missed;          // kind -> families whose variant was not grouped
    QMap<QString, int> wrongFamilies;          // "family ~ family" -> wrong pairs between them
    QMap<QString, std::pair<int, int>> groupedByKind; // kind -> (right, all) grouped pairs with a file of that kind
    for (qsizetype i = 0; i < items.size(); ++i) {
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            const bool same = items[i].family == items[j].family;
            const bool grouped = group[i] >= 0 && group[i] == group[j];
            positives += same;
            truePositives += same && grouped;
            if (grouped) {
                for (const QString &kind : QSet<QString>{items[i].kind, items[j].kind}) {
                    auto &[right, all] = groupedByKind[kind];
                    right += same;
                    ++all;
                }
            }
            if (!same && grouped) {
                ++falsePositives;
                lookAlikeGrouped += items[i].lookAlike || items[j].lookAlike;
                ++wrongFamilies[items[i].family + QLatin1String(" ~ ") + items[j].family];
            }
            if (same && (items[i].kind == QLatin1String("original") || items[j].kind == QLatin1String("original"))) {
                const QString kind = items[i].kind == QLatin1String("original") ? items[j].kind : items[i].kind;
                auto &[found, total] = byKind[kind];
                ++total;
                found += grouped;
                if (!grouped)
                    missed[kind] << items[i].family;
            }
        }
    }
    const double precision = truePositives + falsePositives ? double(truePositives) / double(truePositives + falsePositives) : 1.0;
    const double recall = positives ? double(truePositives) / double(positives) : 0.0;
    if (brief) {
        out << QString::asprintf("| %s | %.4f | %lld (%lld) | %.4f |", qPrintable(title), precision, falsePositives,
                                 lookAlikeGrouped, recall);
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            out << QString::asprintf(" %.2f |", double(it.value().first) / double(it.value().second));
        out << "\n";
        out.flush();
        return;
    }
    out << "### " << title << "\n\n";
    out << QString::asprintf("precision %.4f (%lld wrong pairs, %lld with a look-alike), recall %.4f over %lld pairs\n\n",
                             precision, falsePositives, lookAlikeGrouped, recall, positives);
    // Precision per kind: of the grouped pairs with a file of this kind, the share that are
    // the same picture.
    out << "| kind | recall | pairs | precision | grouped pairs | missed |\n|---|---|---|---|---|---|\n";
    QSet<QString> kinds;
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        kinds.insert(it.key());
    for (auto it = groupedByKind.cbegin(); it != groupedByKind.cend(); ++it)
        kinds.insert(it.key());
    QStringList sortedKinds = kinds.values();
    sortedKinds.sort();
    for (const QString &kind : sortedKinds) {
        const auto [found, total] = byKind.value(kind);
        const auto [right, all] = groupedByKind.value(kind);
        out << QString::asprintf("| %s | %s | %d | %s | %d | %s |\n", qPrintable(kind),
                                 total ? qPrintable(QString::number(double(found) / double(total), 'f', 3)) : "–", total,
                                 all ? qPrintable(QString::number(double(right) / double(all), 'f', 4)) : "–", all,
                                 qPrintable(missed.value(kind).join(QLatin1Char(' '))));
    }
    if (!wrongFamilies.isEmpty()) {
        out << "\nwrong pairs between families:";
        for (auto it = wrongFamilies.cbegin(); it != wrongFamilies.cend(); ++it)
            out << " " << it.key() << " (" << it.value() << ");";
    }
    out << "\n\n";
    out.flush();
}

Grouping readGroups(const QList<Item> &items, const QString &file)
{
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < items.size(); ++i)
        index.insert(items[i].path, i);
    Grouping group(items.size(), -1);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return group;
    int next = 0;
    while (!in.atEnd()) {
        const QStringList paths = QString::fromUtf8(in.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (QString path : paths) {
            path = QFileInfo(path.trimmed()).absoluteFilePath();
            if (index.contains(path))
                group[index.value(path)] = next;
        }
        ++next;
    }
    return group;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: similarity_bench DIR [--groups FILE | --speed | --sweep | --compute] [--without PREFIX]\n");
        return 2;
    }
    QList<Item> items = listItems(args[1]);
    if (const qsizetype at = args.indexOf(QLatin1String("--without")); at > 0 && at + 1 < args.size()) {
        const QString prefix = args[at + 1];
        items.removeIf([&prefix](const Item &item) { return item.family.startsWith(prefix); });
    }
    if (args.size() >= 4 && args[2] == QLatin1String("--groups")) {
        evaluate(items, readGroups(items, args[3]), QStringLiteral("groups from ") + QFileInfo(args[3]).fileName());
        return 0;
    }

    QElapsedTimer timer;
    if (args.contains(QLatin1String("--compute"))) {
        // The cost of the print itself, without decoding: one image at the print's size.
        QImage image(items.value(0).path);
        if (image.isNull()) {
            std::fprintf(stderr, "similarity_bench: no image to print in %s\n", qPrintable(args[1]));
            return 1;
        }
        image = image.scaled(FeaturePrint::decodeSide, FeaturePrint::decodeSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB32);
        constexpr int rounds = 2000;
        int made = 0;
        timer.start();
        for (int round = 0; round < rounds; ++round)
            made += FeaturePrint::compute(image).has_value();
        const double micros = double(timer.nsecsElapsed()) / 1e3 / rounds;
        out << QString::asprintf("compute() on a %d × %d image: %.1f µs per print (%d prints)\n", image.width(),
                                 image.height(), micros, made);
        return 0;
    }
    timer.start();
    QList<std::optional<FeaturePrint>> prints;
    // With the second stage, as the scan makes them: the inner pictures' prints and regions.
    const bool verifying = args.contains(QLatin1String("--verify"));
    QList<FeaturePrint> innerPrints, centrePrints;
    QList<QRectF> innerRegions;
    int failed = 0;
    for (const Item &item : items) {
        SimilarityDetector::PrintResult made = SimilarityDetector::computeFeaturePrint(QUrl::fromLocalFile(item.path), verifying);
        prints.append(made.print);
        innerPrints.append(made.inner);
        innerRegions.append(made.innerRegion);
        centrePrints.append(made.centre);
        failed += !prints.last();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // How many prints carry more views than the first look (a second look), and what they weigh
    // as the cache keeps them.
    int longer = 0;
    qint64 views = 0;
    for (const auto &print : prints) {
        if (print) {
            longer += print->viewCount() > FeaturePrint::viewsPerPrint;
            views += print->viewCount();
        }
    }
    out << QString::asprintf("print pass: %lld images in %.2f s, %.1f images/s, %d without a print; %d with more than "
                             "%lld views, %.2f views a print\n\n",
                             items.size(), seconds, double(items.size()) / seconds, failed, longer,
                             qint64(FeaturePrint::viewsPerPrint), double(views) / double(std::max<qsizetype>(1, prints.size() - failed)));
    if (args.contains(QLatin1String("--speed")))
        return 0;

    const qsizetype n = items.size();
    QList<QList<float>> distances(n, QList<float>(n, NAN));
    timer.restart();
    qint64 measured = 0;
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            if (prints[i] && prints[j]) {
                distances[i][j] = distances[j][i] = prints[i]->distance(*prints[j]);
                ++measured;
            }
        }
    }
    out << QString::asprintf("every pair: %lld distances in %.2f s, %.2f µs each\n", measured,
                             double(timer.nsecsElapsed()) / 1e9, double(timer.nsecsElapsed()) / 1e3 / double(std::max<qint64>(1, measured)));

    if (const qsizetype at = args.indexOf(QLatin1String("--verify")); at > 0 && at + 1 < args.size()) {
        // The second stage, as the scan runs it: features of the candidates only, each computed once.
        const float loose = args[at + 1].toFloat();
        const float threshold = FeaturePrint::similarityThreshold;
        static const FeaturePrint none;
        QList<const FeaturePrint *> pointers;
        for (const auto &print : prints)
            pointers.append(print ? &*print : &none);
        PartVerifier verifier(pointers, [&items](qsizetype k, int side) {
            return ImageDecoder::decode(items[k].path, QSize(side, side));
        });
        QList<const FeaturePrint *> innerPointers, centrePointers;
        int framed = 0;
        for (qsizetype k = 0; k < n; ++k) {
            innerPointers.append(&innerPrints[k]);
            centrePointers.append(&centrePrints[k]);
            framed += !innerPrints[k].isNull();
        }
        verifier.setReframed(innerPointers, innerRegions, centrePointers);
        const Verification verification = verifier.verification(threshold);
        const auto describe = [&](qsizetype i, qsizetype j) {
            const auto found = LocalFeatures::agreement(verifier.judgedFeatures(i), verifier.judgedFeatures(j));
            return QString::asprintf("%d inliers of %d matches, coverage %.2f, spread %.2f, weighted %.2f; page-like %d %d; "
                                     "flatness %.2f %.2f; ground %.2f %.2f; edges %.3f %.3f; keypoints %lld %lld",
                                     found.inliers, found.matches, double(found.coverage), double(found.spread),
                                     double(found.weighted), int(verifier.features(i).isPageLike()),
                                     int(verifier.features(j).isPageLike()), double(prints[i]->flatness()),
                                     double(prints[j]->flatness()), double(verifier.features(i).groundShare()),
                                     double(verifier.features(j).groundShare()), double(verifier.features(i).edgeShare()),
                                     double(verifier.features(j).edgeShare()), qint64(verifier.features(i).count()),
                                     qint64(verifier.features(j).count()))
                    + QString::asprintf("; inner pictures %d %d (keypoints %lld %lld)", int(verifier.hasInnerPicture(i)),
                                        int(verifier.hasInnerPicture(j)), qint64(verifier.judgedFeatures(i).count()),
                                        qint64(verifier.judgedFeatures(j).count()));
        };
        const auto name = [&](qsizetype k) { return QFileInfo(items[k].path).fileName(); };
        timer.restart();
        const bool explain = args.contains(QLatin1String("--explain"));
        int asked = 0, accepted = 0, wrong = 0, questioned = 0, vetoed = 0, vetoedCopies = 0;
        for (qsizetype i = 0; i < n; ++i) {
            for (qsizetype j = i + 1; j < n; ++j) {
                if (!prints[i] || !prints[j])
                    continue;
                const bool same = items[i].family == items[j].family;
                float d = distances[i][j];
                if (d <= threshold) {
                    // A pair the prints join, questioned when both may be pages or slides.
                    if (!verifier.questions(i, j))
                        continue;
                    ++questioned;
                    const bool kept = verifier.confirm(i, j);
                    if (!kept) {
                        distances[i][j] = distances[j][i] = std::numeric_limits<float>::infinity();
                        ++vetoed;
                        vetoedCopies += same;
                    }
                    if (explain)
                        out << (same ? (kept ? "  kept copy: " : "  vetoed copy: ") : (kept ? "  kept between families: " : "  vetoed between families: ")) << name(i) << " ~ " << name(j) << " ("
                            << describe(i, j) << ")\n";
                    continue;
                }
                // A pair that only a corner's colour rules out is a candidate by its views.
                if (std::isinf(d))
                    d = prints[i]->candidateDistance(*prints[j]);
                // Or one shown on a pad or in a window, or zoomed in, by its reframed prints.
                d = std::fmin(d, verification.reframedDistance(pointers, i, j));
                if (explain && same && (items[i].kind == QLatin1String("original") || items[j].kind == QLatin1String("original"))) {
                    const bool worth = SimilarityDetector::worthVerifying(verifier.judgedPrint(i), verifier.judgedPrint(j));
                    out << QString::asprintf("  explain %s %s: distance %.3f, candidate %.3f, colour %.2f, beside a corner "
                                             "%.2f, worth %d",
                                             qPrintable(items[i].family),
                                             qPrintable(items[i].kind == QLatin1String("original") ? items[j].kind : items[i].kind),
                                             double(distances[i][j]), double(d),
                                             double(prints[i]->colours().disagreement(prints[j]->colours())),
                                             double(prints[i]->colours().disagreementBesideCorner(prints[j]->colours())),
                                             int(worth));
                    if (worth && d <= loose)
                        out << "; " << describe(i, j);
                    out << "\n";
                }
                if (!(d <= loose) || !SimilarityDetector::worthVerifying(verifier.judgedPrint(i), verifier.judgedPrint(j)))
                    continue;
                ++asked;
                if (verifier.accept(i, j)) {
                    distances[i][j] = distances[j][i] = threshold;
                    ++accepted;
                    if (!same) {
                        ++wrong;
                        out << "  accepted between families: " << name(i) << " ~ " << name(j) << " (" << describe(i, j) << ")\n";
                    }
                }
            }
        }
        out << QString::asprintf("second stage up to %.2f: %d candidate pairs, %d accepted (%d between families); "
                                 "%d pairs within the threshold questioned, %d vetoed (%d of one family); "
                                 "features of %lld images; %.2f s; %d images with an inner picture\n\n",
                                 loose, asked, accepted, wrong, questioned, vetoed, vetoedCopies,
                                 qint64(verifier.featuresMade()), double(timer.nsecsElapsed()) / 1e9, framed);
    }

    // Where the two kinds of pairs lie on the print's scale. Pairs with a picture too faint to
    // compare (at infinity) are counted apart, or every kind would show infinity.
    QMap<QString, float> farthestVariant;
    QMap<QString, int> refusedVariants;
    QList<std::pair<float, QString>> nearestNegatives;
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n; ++j) {
            if (std::isnan(distances[i][j]))
                continue;
            if (items[i].family == items[j].family) {
                const bool iOriginal = items[i].kind == QLatin1String("original");
                if (iOriginal || items[j].kind == QLatin1String("original")) {
                    const QString &kind = iOriginal ? items[j].kind : items[i].kind;
                    if (std::isinf(distances[i][j]))
                        ++refusedVariants[kind];
                    else
                        farthestVariant[kind] = std::max(farthestVariant.value(kind), distances[i][j]);
                }
            } else if (items[i].kind == QLatin1String("original") && items[j].kind == QLatin1String("original")) {
                nearestNegatives.append({distances[i][j], items[i].family + QLatin1String(" ~ ") + items[j].family});
            }
        }
    }
    std::sort(nearestNegatives.begin(), nearestNegatives.end());
    out << "farthest variant from its original:";
    for (auto it = farthestVariant.cbegin(); it != farthestVariant.cend(); ++it)
        out << QString::asprintf(" %s %.3f;", qPrintable(it.key()), it.value());
    if (!refusedVariants.isEmpty()) {
        out << "\nvariants at infinity (a picture too faint to compare):";
        for (auto it = refusedVariants.cbegin(); it != refusedVariants.cend(); ++it)
            out << QString::asprintf(" %s %d;", qPrintable(it.key()), it.value());
    }
    out << "\nnearest different originals:";
    for (qsizetype k = 0; k < std::min<qsizetype>(8, nearestNegatives.size()); ++k)
        out << QString::asprintf(" %s %.3f;", qPrintable(nearestNegatives[k].second), nearestNegatives[k].first);
    out << "\n\n";

    if (args.contains(QLatin1String("--sweep"))) {
        // One line per threshold, for choosing one.
        out << "| threshold | precision | wrong (look-alike) | recall | per kind, in name order |\n";
        for (int step = 0; step <= 25; ++step) {
            const float threshold = 0.20f + 0.02f * float(step);
            evaluate(items, greedy(prints, distances, threshold), QString::asprintf("%.2f", threshold), true);
        }
        return 0;
    }
    const float chosen = FeaturePrint::similarityThreshold;
    for (float threshold : {chosen - 0.2f, chosen - 0.1f, chosen, chosen + 0.1f, chosen + 0.2f})
        evaluate(items, greedy(prints, distances, threshold),
                 QString::asprintf("threshold %.2f%s", threshold, threshold == chosen ? " (chosen)" : ""));
    return 0;
}
