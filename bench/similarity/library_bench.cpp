// Precision at library scale: groups that join different pictures, on a library-like part made by
// make-library.sh (windows cut from many photographs, some with copies).
//
//   library_bench DIR [--threshold T] [--dump FILE] [--check] [--list N] [--cache FILE]
//                     [--emulate] [--veto] [--plain W] [--from F] [--pairs FILE] [--verify]
//
// Prints every file (two threads), groups them as a similar scan does (the greedy seed loop
// through the grouping index, SimilarityGrouper::groupPositions), and reports: how many groups
// join different windows, and how many join windows of different source photographs, per 1,000
// groups; pair-wise precision; recall per copy kind (original–copy pairs in one group); and the
// wrong groups themselves (the first N, default 12). --check also groups by comparing every
// pair and says whether the groups are the same. --dump writes, for the analysis of choices, one
// line per file (its name, the share of its whole view's weight in the lowest frequencies, and
// the mean sRGB colour of each cell of a 6 × 6 grid) and one per pair of files within the
// threshold plus 0.1 (both names and their distance). --emulate groups with a copy of version 6's
// distance() made here, and --veto, --plain W and --from F try changes to it: the colour check
// (ColourLayout) on every pair, and an extra weight W on the excess of a pair of views'
// low-frequency share over F (default 0.4) in the plain pictures' factor (FeaturePrint::plainShare).
// --pairs FILE prints every file again and writes, for trying rules of the second look on the
// pairs a scan would group, one line per file (its name; whether it has a second look, whether
// the first look judges it, whether it is without colour, its scrutiny; for the inner 80 % and its
// top and bottom 40 %: structure in all and beyond the lowest frequencies, the low-frequency share
// of its second-look view; their mean levels; its shape) and one per pair within the threshold
// (both indexes; the distance; the first look's alone; without turned copies; the colour
// disagreement; the plain distances of the wholes and the centres; the second look's three).
//
// --verify groups with the scan's second stage (PartVerifier: local features of the pairs the
// prints are not sure of); --verify-as-before with the stage as it was before it looked past a
// corner's colour and questioned pages.
//
// Files are named sSSSwWWWW__KIND.EXT: the family sSSSwWWWW is one window (the original and its
// copies), sSSS its source photograph.

#include "image/colourlayout.h"
#include "image/featureprint.h"
#include "image/imagedecoder.h"
#include "scan/printcache.h"
#include "scan/partverifier.h"
#include "scan/printindex.h"
#include "scan/similaritydetector.h"
#include "scan/similaritygrouper.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

QTextStream out(stdout);

struct Item
{
    QString path;
    QString name;
    QString family;
    QString source;
    QString kind;
};

QList<Item> listItems(const QString &folder)
{
    QList<Item> items;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString base = info.completeBaseName();
        const qsizetype cut = base.indexOf(QLatin1String("__"));
        if (cut < 0)
            continue;
        const QString family = base.left(cut);
        const qsizetype w = family.indexOf(QLatin1Char('w'));
        items.append({info.absoluteFilePath(), info.fileName(), family, w > 0 ? family.left(w) : family, base.mid(cut + 2)});
    }
    return items;
}

constexpr int grid = 6;
using Colours = std::array<std::array<float, 3>, grid * grid>;

// The mean sRGB colour of each cell of a grid × grid partition of the image.
Colours coloursOf(const QImage &image)
{
    Colours cells{};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::array<int, grid * grid> counts{};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        const int cy = y * grid / rgb.height();
        for (int x = 0; x < rgb.width(); ++x) {
            const int c = cy * grid + x * grid / rgb.width();
            cells[c][0] += float(qRed(line[x]));
            cells[c][1] += float(qGreen(line[x]));
            cells[c][2] += float(qBlue(line[x]));
            ++counts[c];
        }
    }
    for (int c = 0; c < grid * grid; ++c) {
        for (float &v : cells[c])
            v /= float(std::max(1, counts[c]));
    }
    return cells;
}

float lowestShare(const FeaturePrint &print, qsizetype view = 0)
{
    if (print.isNull())
        return 0;
    const FeaturePrint::View v = print.view(view);
    constexpr int K = FeaturePrint::frequencies;
    float share = 0;
    for (int c : {0, 1, K - 1, K, 2 * K - 1})
        share += v[c] * v[c];
    return share;
}

// FeaturePrint::distance() with the plain pictures' factor's weight changed (1 in the print),
// for trying weights without a new print.
struct Weights
{
    float unsure = 0; // the extra weight of smooth pictures
    float from = 0.4f;
    bool veto = false;
};

float distanceWith(const FeaturePrint &a, const FeaturePrint &b, const Weights &weights)
{
    if (a.isNull() || b.isNull())
        return NAN;
    if (weights.veto && a.colours().differsFrom(b.colours()))
        return INFINITY;
    const float plainWeight = weights.unsure;
    const float plainFrom = weights.from;
    if (a.flatness() >= FeaturePrint::flatFrom && b.flatness() >= FeaturePrint::flatFrom) {
        const auto [a1, b1] = a.chroma();
        const auto [a2, b2] = b.chroma();
        if (std::hypot(a1, b1) >= FeaturePrint::chromaFloor && std::hypot(a2, b2) >= FeaturePrint::chromaFloor
            && std::abs(std::atan2(a1 * b2 - b1 * a2, a1 * a2 + b1 * b2)) * float(180 / M_PI) > FeaturePrint::hueTolerance)
            return INFINITY;
    }
    const auto strict = [&](qsizetype i, qsizetype j) {
        const float share = std::min(lowestShare(a, i), lowestShare(b, j));
        return (1.0f + std::max(0.0f, share - FeaturePrint::plainShare) + plainWeight * std::max(0.0f, share - plainFrom))
                * std::max(a.scrutiny(i), b.scrutiny(j));
    };
    const auto sameShape = [&](qsizetype i, qsizetype j) {
        const float shape = a.aspect(i) / b.aspect(j);
        return shape <= FeaturePrint::maxShapeRatio && shape >= 1.0f / FeaturePrint::maxShapeRatio;
    };
    float best = INFINITY;
    for (qsizetype i = 0; i < FeaturePrint::bandsFrom; ++i) {
        for (qsizetype j = 0; j < FeaturePrint::bandsFrom; ++j) {
            if ((i != 0 && j != 0 && !(i == 1 && j == 1)) || !sameShape(i, j) || !a.isUsable(i) || !b.isUsable(j))
                continue;
            const float k = strict(i, j);
            best = std::min(best, a.viewDistance(i, b, j, false) * k);
            if (i < a.mirroredCount() && j < b.mirroredCount())
                best = std::min(best, a.viewDistance(i, b, j, true) * k);
        }
    }
    bool bands = true;
    for (qsizetype v : {FeaturePrint::topView, FeaturePrint::bottomView})
        bands = bands && sameShape(v, v) && a.isUsable(v) && b.isUsable(v);
    if (bands)
        best = std::min(best, std::max(a.viewDistance(FeaturePrint::topView, b, FeaturePrint::topView, false)
                                               * strict(FeaturePrint::topView, FeaturePrint::topView),
                                       a.viewDistance(FeaturePrint::bottomView, b, FeaturePrint::bottomView, false)
                                               * strict(FeaturePrint::bottomView, FeaturePrint::bottomView)));
    return best;
}

// How much structure the inner 80 % of a picture (and its top and bottom 40 %) carries, measured
// here apart from the print for choosing the second look's rules: the root-mean-square size of
// the 12 × 12 DCT coefficients of its 64 × 64 reduction (without the DC term), per pixel, in gray
// levels, in all and beyond the lowest frequencies (u + v > 2).
struct Structure
{
    std::array<float, 3> all{};
    std::array<float, 3> fine{};
    std::array<float, 3> level{};
    float aspect = 1;
};

Structure structureOf(const QImage &image)
{
    Structure out;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = gray.width(), h = gray.height();
    const QRect inner(w / 10, h / 10, w - 2 * (w / 10), h - 2 * (h / 10));
    out.aspect = float(w) / float(h);
    const int band = inner.height() * 2 / 5;
    const QRect regions[] = {inner, QRect(inner.left(), inner.top(), inner.width(), band),
                             QRect(inner.left(), inner.bottom() + 1 - band, inner.width(), band)};
    constexpr int N = 64, K = 12;
    static const auto cosines = [] {
        std::array<std::array<double, N>, K> t{};
        for (int u = 0; u < K; ++u)
            for (int x = 0; x < N; ++x)
                t[u][x] = std::cos((2 * x + 1) * u * M_PI / (2.0 * N));
        return t;
    }();
    for (int r = 0; r < 3; ++r) {
        const QImage small = gray.copy(regions[r]).scaled(N, N, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double level = 0;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                level += small.constScanLine(y)[x];
        level /= N * N;
        out.level[r] = float(level);
        std::array<std::array<double, K>, N> rows{};
        for (int y = 0; y < N; ++y)
            for (int u = 0; u < K; ++u)
                for (int x = 0; x < N; ++x)
                    rows[y][u] += (small.constScanLine(y)[x] - level) * cosines[u][x];
        double all = 0, fine = 0;
        for (int v = 0; v < K; ++v) {
            for (int u = 0; u < K; ++u) {
                if (u == 0 && v == 0)
                    continue;
                double sum = 0;
                for (int y = 0; y < N; ++y)
                    sum += rows[y][u] * cosines[v][y];
                all += sum * sum;
                if (u + v > 2)
                    fine += sum * sum;
            }
        }
        out.all[r] = float(std::sqrt(all) / (N * N));
        out.fine[r] = float(std::sqrt(fine) / (N * N));
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: library_bench DIR [--threshold T] [--dump FILE] [--check] [--list N]\n");
        return 2;
    }
    const auto option = [&args](const char *name) -> QString {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const float threshold = option("--threshold").isEmpty() ? FeaturePrint::similarityThreshold : option("--threshold").toFloat();
    const int listed = option("--list").isEmpty() ? 12 : option("--list").toInt();
    const QList<Item> items = listItems(args[1]);
    const qsizetype n = items.size();

    QElapsedTimer timer;
    timer.start();
    QList<FeaturePrint> prints(n);
    QList<Colours> colours(n);
    QList<ColourLayout> layouts(n);
    QList<Structure> structures(n);
    const QString pairsFile = option("--pairs");
    // Prints kept from an earlier run on the same files (--cache FILE), for trying choices that
    // only change how prints are compared.
    const QString cacheFile = option("--cache");
    bool cached = false;
    if (QFile file(cacheFile); !cacheFile.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        qsizetype count = 0;
        in >> count;
        cached = count == n;
        for (qsizetype i = 0; cached && i < n; ++i) {
            QString name;
            QByteArray print;
            std::array<qint16, ColourLayout::storedLength> layout{};
            in >> name >> print;
            for (qint16 &v : layout)
                in >> v;
            for (auto &cell : colours[i])
                in >> cell[0] >> cell[1] >> cell[2];
            cached = name == items[i].name && in.status() == QDataStream::Ok;
            if (auto decoded = PrintCache::decode(print))
                prints[i] = std::move(*decoded);
            if (auto decoded = ColourLayout::fromStored(layout))
                layouts[i] = *decoded;
        }
    }
    // The structure measures are not kept: --pairs prints every file again, and so does --verify
    // for the reframed prints of the second stage (inner pictures, centres).
    const bool verifying = args.contains(QLatin1String("--verify"));
    QList<FeaturePrint> innerPrints(n), centrePrints(n);
    QList<QRectF> innerRegions(n);
    std::atomic<qsizetype> next{cached && pairsFile.isEmpty() && !verifying ? n : 0};
    const auto work = [&] {
        for (qsizetype i = next++; i < n; i = next++) {
            const QImage image = ImageDecoder::decode(items[i].path, QSize(FeaturePrint::decodeSide, FeaturePrint::decodeSide));
            if (image.isNull())
                continue;
            SimilarityDetector::PrintResult made = SimilarityDetector::printOf(image, verifying);
            if (made.print)
                prints[i] = std::move(*made.print);
            innerPrints[i] = std::move(made.inner);
            innerRegions[i] = made.innerRegion;
            centrePrints[i] = std::move(made.centre);
            colours[i] = coloursOf(image);
            layouts[i] = ColourLayout::compute(image, image.rect());
            if (!pairsFile.isEmpty())
                structures[i] = structureOf(image);
        }
    };
    {
        std::thread helper(work);
        work();
        helper.join();
    }
    if (QFile file(cacheFile); !cached && !cacheFile.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QDataStream to(&file);
        to << n;
        for (qsizetype i = 0; i < n; ++i) {
            to << items[i].name << (prints[i].isNull() ? QByteArray() : PrintCache::encode(prints[i]));
            for (qint16 v : layouts[i].stored())
                to << v;
            for (const auto &cell : colours[i])
                to << cell[0] << cell[1] << cell[2];
        }
    }
    int without = 0, refused = 0;
    for (const FeaturePrint &print : prints) {
        without += print.isNull();
        bool usable = false;
        for (qsizetype v = 0; v < print.viewCount(); ++v)
            usable = usable || print.isUsable(v);
        refused += !print.isNull() && !usable;
    }
    out << QString::asprintf("print pass: %lld files in %.1f s on two threads, %d without a print, %d with no usable view\n",
                             n, double(timer.nsecsElapsed()) / 1e9, without, refused);

    QList<const FeaturePrint *> pointers;
    for (const FeaturePrint &print : prints)
        pointers.append(&print);
    timer.restart();
    const ScanControl control;
    Weights weights;
    weights.veto = args.contains(QLatin1String("--veto"));
    weights.unsure = option("--plain").toFloat();
    weights.from = option("--from").isEmpty() ? 0.4f : option("--from").toFloat();
    const bool veto = weights.veto;
    const float plainWeight = weights.unsure, plainFrom = weights.from;
    std::optional<QList<QList<qsizetype>>> groups;
    const bool emulate = veto || weights.unsure != 0.0f || args.contains(QLatin1String("--emulate"));
    // The scan's second stage (--verify): pairs the prints are not sure of, decided by local features.
    std::unique_ptr<PartVerifier> verifier;
    Verification verification;
    if (args.contains(QLatin1String("--verify")) || args.contains(QLatin1String("--verify-as-before"))) {
        verifier = std::make_unique<PartVerifier>(pointers, [&items](qsizetype p, int side) {
            return ImageDecoder::decode(items[p].path, QSize(side, side));
        });
        QList<const FeaturePrint *> inner, centres;
        for (qsizetype k = 0; k < n; ++k) {
            inner.append(&innerPrints[k]);
            centres.append(&centrePrints[k]);
        }
        verifier->setReframed(inner, innerRegions, centres);
        verification = verifier->verification(threshold);
        // --verify-as-before: as the stage was before it looked past a corner's colour and
        // questioned pages: only pairs the colours do not rule out are accepted, none vetoed.
        if (args.contains(QLatin1String("--verify-as-before"))) {
            verification.questioned = {};
            verification.confirm = {};
            verification.accept = [&pointers, &verifier](qsizetype a, qsizetype b) {
                return !pointers[a]->ruledOut(*pointers[b]) && SimilarityDetector::worthVerifying(*pointers[a], *pointers[b])
                        && LocalFeatures::sharePart(verifier->features(a), verifier->features(b));
            };
        }
    }
    if (!emulate) {
        groups = SimilarityGrouper::groupPositions(pointers, threshold, control, 2, {}, verification);
    } else {
        // The greedy seed loop through the index, with the colour check and the plain pictures'
        // weight being tried.
        const PrintIndex index(pointers, threshold);
        std::vector<char> taken(size_t(n), 0);
        std::vector<qsizetype> candidates;
        groups.emplace();
        for (qsizetype i = 0; i < n; ++i) {
            if (taken[size_t(i)])
                continue;
            taken[size_t(i)] = 1;
            QList<qsizetype> members{i};
            index.candidates(i, taken, candidates);
            for (qsizetype j : candidates) {
                if (distanceWith(prints[i], prints[j], weights) <= threshold) {
                    members.append(j);
                    taken[size_t(j)] = 1;
                }
            }
            groups->append(members);
        }
    }
    out << QString::asprintf("grouping: %.2f s%s, smooth pictures' extra weight %.2f from %.2f\n",
                             double(timer.nsecsElapsed()) / 1e9, emulate ? (veto ? " (emulated, colour check)" : " (emulated)") : "",
                             double(plainWeight), double(plainFrom));
    if (verifier)
        out << QString::asprintf("second stage: features of %lld files\n", qint64(verifier->featuresMade()));
    if (!groups)
        return 1;
    if (args.contains(QLatin1String("--check"))) {
        const bool same = SimilarityGrouper::groupPositionsAllPairs(pointers, threshold) == *groups;
        out << "every pair compared: " << (same ? "the same groups" : "DIFFERENT GROUPS") << "\n";
    }

    QList<int> groupOf(n, -1);
    int groupCount = 0, wrongWindows = 0, wrongSources = 0;
    QStringList wrongLines;
    for (const QList<qsizetype> &members : *groups) {
        if (members.size() < 2)
            continue;
        QSet<QString> families, sources;
        for (qsizetype m : members) {
            groupOf[m] = groupCount;
            families.insert(items[m].family);
            sources.insert(items[m].source);
        }
        ++groupCount;
        wrongWindows += families.size() > 1;
        wrongSources += sources.size() > 1;
        if (sources.size() > 1 && wrongLines.size() < listed) {
            QStringList names;
            for (qsizetype m : members)
                names << QString::asprintf("%s (%.3f, colour %.2f%s)", qPrintable(items[m].name),
                                           double(distanceWith(prints[members[0]], prints[m], weights)),
                                           double(layouts[members[0]].disagreement(layouts[m])),
                                           layouts[m].isColourless() ? ", colourless" : "");
            wrongLines << names.join(QLatin1String(", "));
        }
    }
    // Pairs: precision, and recall per kind over original–copy pairs.
    qint64 right = 0, wrong = 0, positives = 0;
    QMap<QString, std::pair<int, int>> byKind;
    QMap<QString, QStringList> missed;
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = i + 1; j < n && items[j].family == items[i].family; ++j) {
            ++positives;
            const bool grouped = groupOf[i] >= 0 && groupOf[i] == groupOf[j];
            right += grouped;
            const bool iOriginal = items[i].kind == QLatin1String("original");
            if (iOriginal || items[j].kind == QLatin1String("original")) {
                const QString kind = iOriginal ? items[j].kind : items[i].kind;
                auto &[found, total] = byKind[kind];
                ++total;
                found += grouped;
                if (!grouped && missed[kind].size() < 6)
                    missed[kind] << items[i].family;
            }
        }
    }
    QMap<int, QList<qsizetype>> membersOf;
    for (qsizetype i = 0; i < n; ++i) {
        if (groupOf[i] >= 0)
            membersOf[groupOf[i]].append(i);
    }
    for (const QList<qsizetype> &members : membersOf) {
        for (qsizetype a = 0; a < members.size(); ++a) {
            for (qsizetype b = a + 1; b < members.size(); ++b)
                wrong += items[members[a]].family != items[members[b]].family;
        }
    }
    QSet<QString> families;
    for (const Item &item : items)
        families.insert(item.family);
    out << QString::asprintf("%lld files, %lld windows; threshold %.2f\n", n, qsizetype(families.size()), double(threshold));
    out << QString::asprintf("groups %d; joining different windows %d (%.1f per 1,000); joining different source "
                             "photographs %d (%.1f per 1,000)\n",
                             groupCount, wrongWindows, 1000.0 * wrongWindows / std::max(1, groupCount), wrongSources,
                             1000.0 * wrongSources / std::max(1, groupCount));
    out << QString::asprintf("pairs: precision %.4f (%lld wrong), recall %.4f over %lld pairs\n",
                             right + wrong ? double(right) / double(right + wrong) : 1.0, wrong,
                             positives ? double(right) / double(positives) : 0.0, positives);
    out << "| kind | recall | pairs | missed (first few) |\n|---|---|---|---|\n";
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        out << QString::asprintf("| %s | %.3f | %d | %s |\n", qPrintable(it.key()),
                                 double(it.value().first) / double(it.value().second), it.value().second,
                                 qPrintable(missed.value(it.key()).join(QLatin1Char(' '))));
    if (!wrongLines.isEmpty())
        out << "wrong groups (first " << wrongLines.size() << "):\n  " << wrongLines.join(QLatin1String("\n  ")) << "\n";
    out.flush();

    if (!pairsFile.isEmpty()) {
        // One line per file and one per pair within the threshold, with the parts of its
        // distance: what the first look alone gives, and the second look's three distances.
        QFile file(pairsFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "library_bench: cannot write %s\n", qPrintable(pairsFile));
            return 1;
        }
        QTextStream to(&file);
        QList<FeaturePrint> firstLooks(n);
        for (qsizetype i = 0; i < n; ++i) {
            const FeaturePrint &p = prints[i];
            if (p.isNull())
                continue;
            const qsizetype views = std::min(p.viewCount(), FeaturePrint::viewsPerPrint);
            QList<qint16> values;
            for (qsizetype v = 0; v < views; ++v)
                values.append(QList<qint16>(p.storedView(v), p.storedView(v) + FeaturePrint::length));
            if (auto first = FeaturePrint::fromStored(values, p.storedExponents().mid(0, views), p.mirroredCount(),
                                                      p.aspects().mid(0, views), p.standings().mid(0, views),
                                                      p.flatness(), p.chroma(), p.colours()))
                firstLooks[i] = *first;
            to << "F\t" << i << '\t' << items[i].name << '\t' << p.hasSecondLook() << '\t' << p.judgedByFirstLook()
               << '\t' << p.colours().isColourless() << '\t' << p.scrutiny(1);
            for (int r = 0; r < 3; ++r)
                to << '\t' << structures[i].all[r] << '\t' << structures[i].fine[r]
                   << '\t' << (p.hasSecondLook() ? lowestShare(p, FeaturePrint::secondLookFrom + r) : 0.0f);
            for (int r = 0; r < 3; ++r)
                to << '\t' << structures[i].level[r];
            to << '\t' << structures[i].aspect << '\n';
        }
        const PrintIndex index(pointers, threshold);
        const std::vector<char> skip(size_t(n), 0);
        std::vector<qsizetype> candidates;
        for (qsizetype i = 0; i < n; ++i) {
            index.candidates(i, skip, candidates);
            for (qsizetype j : candidates) {
                if (j <= i)
                    continue;
                const float d = prints[i].distance(prints[j]);
                if (!(d <= threshold))
                    continue;
                Weights unturned; // the first look without turned copies, as before they were compared
                unturned.veto = true;
                unturned.unsure = FeaturePrint::smoothWeight;
                unturned.from = FeaturePrint::smoothFrom;
                to << "P\t" << i << '\t' << j << '\t' << d << '\t' << firstLooks[i].distance(firstLooks[j]) << '\t'
                   << distanceWith(prints[i], prints[j], unturned) << '\t' << layouts[i].disagreement(layouts[j]) << '\t'
                   << prints[i].viewDistance(0, prints[j], 0, false) << '\t' << prints[i].viewDistance(1, prints[j], 1, false);
                if (prints[i].hasSecondLook() && prints[j].hasSecondLook()) {
                    for (qsizetype v = FeaturePrint::secondLookFrom; v < FeaturePrint::secondLookFrom + 3; ++v)
                        to << '\t' << prints[i].viewDistance(v, prints[j], v, false);
                }
                to << '\n';
            }
        }
    }
    if (const QString dump = option("--dump"); !dump.isEmpty()) {
        QFile file(dump);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "library_bench: cannot write %s\n", qPrintable(dump));
            return 1;
        }
        QTextStream to(&file);
        for (qsizetype i = 0; i < n; ++i) {
            to << "F\t" << items[i].name << '\t' << lowestShare(prints[i]) << '\t' << prints[i].flatness();
            for (const auto &cell : colours[i])
                to << '\t' << cell[0] << '\t' << cell[1] << '\t' << cell[2];
            to << '\n';
        }
        const PrintIndex index(pointers, threshold + 0.1f);
        const std::vector<char> skip(size_t(n), 0);
        std::vector<qsizetype> candidates;
        for (qsizetype i = 0; i < n; ++i) {
            index.candidates(i, skip, candidates);
            for (qsizetype j : candidates) {
                const float d = prints[i].distance(prints[j]);
                if (d <= threshold + 0.1f)
                    to << "P\t" << i << '\t' << j << '\t' << d << '\n';
            }
        }
    }
    return 0;
}
