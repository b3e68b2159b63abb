// Figures of similarity scans at collection scale.
//
//   scale_bench group N [WORKERS] [all-pairs]   group N prints through the index (and, when
//                                               asked, by comparing every pair) and say how long
//   scale_bench scenes N [WORKERS]              the same with prints of N generated pictures
//   scale_bench printpass FOLDER WORKERS        the print pass of a folder, no cache, no limit
//   scale_bench make FOLDER N WIDTH HEIGHT      N generated photos (JPEG, PNG, WEBP in turn),
//                                               every tenth a byte copy of an earlier one
//
// Timings are wall time of the step alone; run the program under /usr/bin/time -v for its
// peak memory.

#include "image/featureprint.h"
#include "image/imagedecoder.h"
#include "scan/similaritydetector.h"
#include "scan/similaritygrouper.h"
#include "support/printmaker.h"
#include "image/imagefixtures.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>

namespace {

qsizetype grouped(const QList<QList<qsizetype>> &groups)
{
    qsizetype n = 0;
    for (const auto &g : groups)
        n += g.size() > 1 ? g.size() : 0;
    return n;
}

// Resident memory of this process now and at its peak, in MB, from /proc.
QString residentMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    QString now, peak;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            now = QString::number(line.mid(6).trimmed().split(' ').first().toLongLong() / 1024);
        else if (line.startsWith("VmHWM:"))
            peak = QString::number(line.mid(6).trimmed().split(' ').first().toLongLong() / 1024);
    }
    return QStringLiteral("%1 MB (peak %2 MB)").arg(now, peak);
}

int groupPrints(const QList<FeaturePrint> &prints, int workers, bool allPairs)
{
    std::printf("prints made: resident %s\n", qPrintable(residentMemory()));
    QElapsedTimer timer;
    timer.start();
    const auto indexed = SimilarityGrouper::groupPositions(PrintMaker::pointers(prints), FeaturePrint::similarityThreshold, {}, workers);
    const double indexSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("prints %lld  workers %d  index %.2f s  grouped images %lld  resident %s\n", (long long)prints.size(),
                workers, indexSeconds, (long long)grouped(*indexed), qPrintable(residentMemory()));
    if (allPairs) {
        timer.restart();
        const auto plain = SimilarityGrouper::groupPositionsAllPairs(PrintMaker::pointers(prints), FeaturePrint::similarityThreshold);
        std::printf("prints %lld  all pairs %.2f s  same groups: %s\n", (long long)prints.size(), timer.nsecsElapsed() / 1e9,
                    plain == *indexed ? "yes" : "NO");
        if (plain != *indexed)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    ImageDecoder::registerFormats();
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("group") || mode == QLatin1String("scenes")) {
        const qsizetype n = args.value(2).toLongLong();
        const int workers = args.size() > 3 ? args.value(3).toInt() : 2;
        const bool allPairs = args.contains(QStringLiteral("all-pairs"));
        QList<FeaturePrint> prints;
        if (mode == QLatin1String("group")) {
            // Ten views per print (eight of the frame, two bands), four of them mirrored, as the
            // print makes them.
            PrintMaker maker(20240601);
            prints = maker.collection(n, int(FeaturePrint::viewsPerPrint));
        } else {
            // Prints of generated pictures; every tenth is a resized copy of an earlier one.
            for (qsizetype i = 0; i < n; ++i) {
                const quint32 seed = i % 10 == 9 ? quint32(i - 5) : quint32(i);
                QImage picture = imagefixtures::scene(seed, QSize(128, 96));
                if (i % 10 == 9)
                    picture = picture.scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                prints.append(*FeaturePrint::compute(picture));
            }
        }
        return groupPrints(prints, workers, allPairs);
    }
    if (mode == QLatin1String("make")) {
        const QString folder = args.value(2);
        const int n = args.value(3).toInt();
        const QSize size(args.value(4).toInt(), args.value(5).toInt());
        const char *formats[] = {"jpg", "png", "webp"};
        QDir().mkpath(folder);
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("%1/%2/img%3.%4").arg(folder).arg(i / 1000, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0')).arg(QLatin1String(formats[i % 3]));
            QDir().mkpath(QFileInfo(name).absolutePath());
            if (i % 10 == 9) {
                const int original = i - 9;
                QFile::copy(QStringLiteral("%1/%2/img%3.%4").arg(folder).arg(original / 1000, 3, 10, QLatin1Char('0')).arg(original, 6, 10, QLatin1Char('0')).arg(QLatin1String(formats[original % 3])),
                            name.left(name.lastIndexOf(QLatin1Char('.'))) + QLatin1Char('.') + QLatin1String(formats[original % 3]));
                continue;
            }
            const QImage picture = imagefixtures::scene(quint32(i), QSize(320, 240)).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            picture.save(name, nullptr, 85);
        }
        return 0;
    }
    if (mode == QLatin1String("printpass")) {
        SimilarityDetector detector(FeaturePrint::similarityThreshold);
        detector.setUseCache(false);
        detector.setLimit(SimilarityDetector::noLimit);
        detector.setWorkers(args.value(3).toInt());
        QElapsedTimer timer;
        timer.start();
        double printed = 0;
        const auto groups = detector.run(QUrl::fromLocalFile(args.value(2)), [&](double fraction, const QString &status) {
            if (status == QStringLiteral("Comparing images\u2026"))
                printed = timer.nsecsElapsed() / 1e9;
            Q_UNUSED(fraction);
        });
        std::printf("workers %d  print pass %.2f s  whole scan %.2f s  groups %lld\n", args.value(3).toInt(), printed,
                    timer.nsecsElapsed() / 1e9, (long long)groups.size());
        return 0;
    }
    std::fprintf(stderr, "usage: scale_bench group N [WORKERS] [all-pairs] | scenes N [WORKERS] [all-pairs] | printpass FOLDER WORKERS\n");
    return 2;
}
