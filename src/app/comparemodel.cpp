/*
 * Backs a side-by-side comparison of two members of a duplicate group: which two are shown, their
 * facts as rows, and one zoom and pan shared by both pictures. open and openPair set the member
 * list and the two indices; step changes the right member and toggleFlip swaps the sides on screen
 * while m_left and m_right keep their places. Each member's details are read on a worker thread,
 * and a result is dropped when its generation is no longer current, so opening anew or closing
 * discards reads still running. Zoom 1.0 fits each picture to the viewport by its own scale; the
 * centre is a share of the picture's size, kept in range by clampCenter after every change.
 */
#include "comparemodel.h"

#include "appviewmodel.h"
#include "store/itemstores.h"
#include "store/itemsummary.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// The most a picture is magnified: eight screen pixels to one of the larger picture's.
constexpr double kMaxPixelScale = 8.0;

// An invalid size (details not read yet) gives an empty cell.
QString dimensionsText(const QSize &size)
{
    return size.isValid() ? QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()) : QString();
}

// The path's bytes are decoded with the file system's encoding; an empty path gives an empty cell.
QString pathText(const KeeperFacts &facts)
{
    return facts.path.isEmpty() ? QString() : QFile::decodeName(facts.path);
}

CompareModel::FactRow row(const QString &label, const QString &left, const QString &right)
{
    // What is shown decides: two dates in the same minute, or two sizes that round alike, read
    // the same and are not pointed out.
    return {label, left, right, left != right};
}

} // namespace

// Seven rows in a fixed order; the byte fix-up below relies on the file size being row 1. A
// negative file size counts as unknown and gives an empty cell.
QList<CompareModel::FactRow> CompareModel::factRows(const ItemStore::Details &left, const ItemStore::Details &right,
                                                    const QLocale &locale)
{
    const auto size = [&](const ItemStore::Details &d) {
        return d.facts.fileSize < 0 ? QString() : formatMetadataSize(d.facts.fileSize, locale);
    };
    const auto date = [&](const QDateTime &value) {
        return value.isValid() ? formatMetadataDate(value, locale) : QString();
    };
    QList<FactRow> rows{
        row(tr("Dimensions"), dimensionsText(left.facts.dimensions), dimensionsText(right.facts.dimensions)),
        row(tr("File size"), size(left), size(right)),
        row(tr("Format"), left.format, right.format),
        row(tr("Date taken"), date(left.facts.taken), date(right.facts.taken)),
        row(tr("Camera"), left.camera, right.camera),
        row(tr("Modified"), date(left.facts.modified), date(right.facts.modified)),
        row(tr("Path"), pathText(left.facts), pathText(right.facts)),
    };
    // Exact sizes tell apart two files whose rounded sizes read alike.
    if (!rows[1].differs && left.facts.fileSize != right.facts.fileSize) {
        // When both sizes round to the same text but the byte counts differ (say 1234567 and
        // 1234999), each cell gets its exact count added and the row is pointed out.
        rows[1].left = tr("%1 (%2 bytes)").arg(rows[1].left, locale.toString(left.facts.fileSize));
        rows[1].right = tr("%1 (%2 bytes)").arg(rows[1].right, locale.toString(right.facts.fileSize));
        rows[1].differs = true;
    }
    return rows;
}

CompareModel::CompareModel(QObject *parent) : QObject(parent)
{
}

CompareModel::~CompareModel() = default;

// Every connection from the old view model to this object is cut before the new one is made, so
// marks are never reported from two view models; markedChanged follows because the marks depend on
// the view model.
void CompareModel::setViewModel(AppViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel)
        connect(m_viewModel, &AppViewModel::selectedFilesChanged, this, &CompareModel::markedChanged);
    Q_EMIT viewModelChanged();
    Q_EMIT markedChanged();
}

void CompareModel::setItemStores(std::shared_ptr<const ItemStores> stores)
{
    m_stores = std::move(stores);
}

// Stores given directly come first, then the view model's; with neither, requestDetails reads
// nothing and the rows stay empty.
std::shared_ptr<const ItemStores> CompareModel::stores() const
{
    if (m_stores)
        return m_stores;
    if (m_viewModel)
        return m_viewModel->itemStores();
    return {};
}

QUrl CompareModel::leftUrl() const
{
    // A flip swaps which index each side shows; out-of-range indices, such as -1 after close, give
    // an empty URL.
    const qsizetype index = m_flipped ? m_right : m_left;
    return index >= 0 && index < m_members.size() ? m_members.at(index) : QUrl();
}

QUrl CompareModel::rightUrl() const
{
    const qsizetype index = m_flipped ? m_left : m_right;
    return index >= 0 && index < m_members.size() ? m_members.at(index) : QUrl();
}

// Counted on the unflipped indices, so a flip leaves it as it is. With 4 members and m_left 1:
// m_right 0 reads "Copy 1 of 3", m_right 3 reads "Copy 3 of 3".
QString CompareModel::stepText() const
{
    if (m_right < 0 || m_members.size() < 2)
        return {};
    // The right member's place among the members other than the left one.
    const qsizetype place = m_right < m_left ? m_right + 1 : m_right;
    return tr("Copy %1 of %2").arg(place).arg(m_members.size() - 1);
}

bool CompareModel::isLoading() const
{
    return m_pending.contains(leftUrl()) || m_pending.contains(rightUrl());
}

bool CompareModel::leftMarked() const
{
    return m_viewModel && !leftUrl().isEmpty() && m_viewModel->isSelected(leftUrl());
}

bool CompareModel::rightMarked() const
{
    return m_viewModel && !rightUrl().isEmpty() && m_viewModel->isSelected(rightUrl());
}

// Exactly two marked members are compared with each other; otherwise the first two. With fewer
// than two members nothing opens.
void CompareModel::open(const QList<QUrl> &members)
{
    QList<qsizetype> marked;
    if (m_viewModel) {
        for (qsizetype i = 0; i < members.size(); ++i) {
            if (m_viewModel->isSelected(members.at(i)))
                marked.append(i);
        }
    }
    if (marked.size() == 2)
        openPair(members, members.at(marked.at(0)), members.at(marked.at(1)));
    else if (members.size() >= 2)
        openPair(members, members.at(0), members.at(1));
}

void CompareModel::openPair(const QList<QUrl> &members, const QUrl &left, const QUrl &right)
{
    const qsizetype l = members.indexOf(left);
    const qsizetype r = members.indexOf(right);
    // indexOf finds the first match, so a URL listed twice yields equal indices and is refused.
    if (l < 0 || r < 0 || l == r)
        return;
    // A new generation makes detail reads still running for the previous opening drop their
    // results.
    ++m_generation;
    m_members = members;
    // Facts are read anew each time: a file may have changed since the last look.
    m_details.clear();
    m_pending.clear();
    m_flipped = false;
    m_zoom = 1.0;
    m_centerX = m_centerY = 0.5;
    setPair(l, r);
    if (!m_active) {
        m_active = true;
        Q_EMIT activeChanged();
    }
    Q_EMIT viewChanged();
}

// Resets every field and emits every signal, so bindings read an empty comparison.
void CompareModel::close()
{
    if (!m_active)
        return;
    ++m_generation;
    m_active = false;
    m_members.clear();
    m_details.clear();
    m_pending.clear();
    m_left = m_right = -1;
    m_flipped = false;
    m_rows.clear();
    Q_EMIT pairChanged();
    Q_EMIT factsChanged();
    Q_EMIT markedChanged();
    Q_EMIT activeChanged();
}

// Both indices must lie within m_members. requestDetails skips members already read or pending, so
// stepping back to a member reads nothing again.
void CompareModel::setPair(qsizetype left, qsizetype right)
{
    m_left = left;
    m_right = right;
    requestDetails(m_members.at(left));
    requestDetails(m_members.at(right));
    Q_EMIT pairChanged();
    Q_EMIT markedChanged();
    updateRows();
    clampCenter();
    Q_EMIT viewChanged();
}

// Only the sign of delta counts. With 4 members, m_left 1 and m_right 3, +1 wraps to 0; -1 from 0
// gives ((-1 % 4) + 4) % 4 = 3; -1 from 2 lands on 1, the left member, so the loop goes on to 0.
void CompareModel::step(int delta)
{
    if (!canStep() || delta == 0)
        return;
    const qsizetype count = m_members.size();
    qsizetype next = m_right;
    do {
        next = ((next + (delta > 0 ? 1 : -1)) % count + count) % count;
    } while (next == m_left);
    setPair(m_left, next);
}

// Zoom, centre and stepping stay as they are; only which member shows on which side changes.
void CompareModel::toggleFlip()
{
    if (!m_active)
        return;
    m_flipped = !m_flipped;
    Q_EMIT pairChanged();
    Q_EMIT markedChanged();
    updateRows();
    Q_EMIT viewChanged();
}

// Any side other than Left counts as the right one. toggleSelection ignores files in reference
// folders, so such a file can stay unmarked here.
void CompareModel::keep(int side)
{
    if (!m_viewModel || !m_active)
        return;
    const QUrl kept = side == Left ? leftUrl() : rightUrl();
    const QUrl other = side == Left ? rightUrl() : leftUrl();
    if (kept.isEmpty() || other.isEmpty())
        return;
    // Through the view model's own selection, which keeps its rules about what may be marked.
    if (m_viewModel->isSelected(kept))
        m_viewModel->toggleSelection(kept);
    if (!m_viewModel->isSelected(other))
        m_viewModel->toggleSelection(other);
}

// The pair is passed in its opened order, whatever the flip shows.
void CompareModel::markNotDuplicates()
{
    if (!m_viewModel || !m_active)
        return;
    const QUrl first = m_members.value(m_left);
    const QUrl second = m_members.value(m_right);
    // Refused while a deletion runs; the comparison then stays open.
    if (m_viewModel->isBusy() || first.isEmpty() || second.isEmpty())
        return;
    m_viewModel->markPairNotDuplicates(first, second);
    close();
}

void CompareModel::requestDetails(const QUrl &url)
{
    if (m_details.contains(url) || m_pending.contains(url))
        return;
    const std::shared_ptr<const ItemStores> itemStores = stores();
    if (!itemStores)
        return;
    m_pending.insert(url);
    // The generation captured now is compared when the result arrives, on this object's thread.
    const quint64 generation = m_generation;
    // EXIF and headers come from the disk (or the library's original), never on the UI thread.
    QtConcurrent::run([itemStores, url] { return itemStores->storeFor(url)->details(url); })
            .then(this, [this, url, generation](const ItemStore::Details &details) {
                // A stale result leaves m_pending alone, because opening or closing has already
                // cleared it.
                if (generation != m_generation)
                    return;
                m_pending.remove(url);
                m_details.insert(url, details);
                updateRows();
                clampCenter();
                Q_EMIT viewChanged();
            });
}

// A side not read yet gets a default Details, so its cells are empty.
void CompareModel::updateRows()
{
    const ItemStore::Details empty;
    const auto detailsOf = [&](const QUrl &url) {
        const auto it = m_details.constFind(url);
        return it == m_details.constEnd() ? empty : *it;
    };
    QVariantList rows;
    if (m_active || m_left >= 0) {
        const ItemStore::Details left = detailsOf(leftUrl());
        const ItemStore::Details right = detailsOf(rightUrl());
        const bool known = m_details.contains(leftUrl()) && m_details.contains(rightUrl());
        for (const FactRow &fact : factRows(left, right)) {
            rows.append(QVariantMap{{QStringLiteral("label"), fact.label},
                                    {QStringLiteral("left"), fact.left},
                                    {QStringLiteral("right"), fact.right},
                                    // Nothing is pointed out until both sides are read.
                                    {QStringLiteral("differs"), known && fact.differs}});
        }
    }
    m_rows = rows;
    Q_EMIT factsChanged();
}

QSize CompareModel::dimensionsOf(const QUrl &url) const
{
    const auto it = m_details.constFind(url);
    return it == m_details.constEnd() ? QSize() : it->facts.dimensions;
}

// Viewport 800×600 and picture 4000×3000: min(0.2, 0.2) = 0.2; a 400×300 picture gives 2.0, so
// fitting can magnify. No dimensions or no viewport gives 1.0.
double CompareModel::fitScale(const QSize &dimensions) const
{
    if (!dimensions.isValid() || dimensions.isEmpty() || m_viewport.isEmpty())
        return 1.0;
    return std::min(m_viewport.width() / dimensions.width(), m_viewport.height() / dimensions.height());
}

QSize CompareModel::largerDimensions() const
{
    const QSize a = leftDimensions();
    const QSize b = rightDimensions();
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    // Larger by pixel area, multiplied in 64 bits so very large pictures do not overflow; on a tie
    // the left one wins.
    return qint64(a.width()) * a.height() >= qint64(b.width()) * b.height() ? a : b;
}

double CompareModel::maxZoom() const
{
    const QSize larger = largerDimensions();
    // A 4000×3000 picture fitted at 0.2 allows zoom 8 / 0.2 = 40, eight screen pixels per picture
    // pixel; never below 1.0, so fitting is always allowed.
    return larger.isValid() ? std::max(1.0, kMaxPixelScale / fitScale(larger)) : kMaxPixelScale;
}

double CompareModel::minZoom() const
{
    // A picture smaller than the viewport may be shown at its own size, below fitting.
    const QSize larger = largerDimensions();
    // A 400×300 picture in 800×600 fits at 2.0, so zoom may drop to 0.5, its own size; pictures
    // larger than the viewport stop at 1.0.
    return larger.isValid() ? std::min(1.0, 1.0 / fitScale(larger)) : 1.0;
}

// Places the picture so that the point at (m_centerX, m_centerY), as shares of its size, sits at
// the viewport's centre. Shown 1600 wide in an 800-wide viewport at centre 0.5: x = 400 - 800 =
// -400. Unknown dimensions use the whole viewport.
QRectF CompareModel::rectOf(const QUrl &url) const
{
    if (m_viewport.isEmpty())
        return {};
    QSizeF shown = m_viewport;
    const QSize dimensions = dimensionsOf(url);
    if (dimensions.isValid() && !dimensions.isEmpty())
        shown = QSizeF(dimensions) * fitScale(dimensions);
    shown *= m_zoom;
    return QRectF(m_viewport.width() / 2 - m_centerX * shown.width(), m_viewport.height() / 2 - m_centerY * shown.height(),
                  shown.width(), shown.height());
}

QString CompareModel::zoomText() const
{
    const QSize larger = largerDimensions();
    if (!larger.isValid())
        return std::abs(m_zoom - 1.0) < 1e-6 ? tr("Fit") : tr("%1 %").arg(std::lround(m_zoom * 100));
    // The percentage refers to the larger picture's own pixels: fit 0.2 times zoom 5 reads "100
    // %".
    return tr("%1 %").arg(std::lround(fitScale(larger) * m_zoom * 100));
}

bool CompareModel::canPan() const
{
    for (const QRectF &rect : {leftRect(), rightRect()}) {
        // The half-pixel margin keeps rounding from making a fitted picture pannable.
        if (rect.width() > m_viewport.width() + 0.5 || rect.height() > m_viewport.height() + 0.5)
            return true;
    }
    return false;
}

void CompareModel::setViewportSize(const QSizeF &size)
{
    if (m_viewport == size)
        return;
    m_viewport = size;
    clampCenter();
    Q_EMIT viewChanged();
}

void CompareModel::setZoom(double zoom)
{
    // Clamped first; a change too small to matter emits nothing.
    zoom = std::clamp(zoom, minZoom(), maxZoom());
    if (std::abs(zoom - m_zoom) < 1e-9)
        return;
    m_zoom = zoom;
    clampCenter();
    Q_EMIT viewChanged();
}

void CompareModel::zoomBy(double factor)
{
    // Zoom 1.5 with factor 0.5 targets 0.75, crosses 1.0 and stops at fit; the next press reaches
    // 0.5. A non-positive or non-finite factor is ignored.
    if (factor <= 0 || !std::isfinite(factor))
        return;
    // Passing through fit on the way stops there, so the key that zoomed out finds it.
    const double target = m_zoom * factor;
    if ((m_zoom > 1.0 && target < 1.0) || (m_zoom < 1.0 && target > 1.0))
        setZoom(1.0);
    else
        setZoom(target);
}

void CompareModel::zoomAt(double factor, double x, double y)
{
    const auto reference = [this] { return leftRect().isEmpty() ? rightRect() : leftRect(); };
    const QRectF before = reference();
    if (before.isEmpty()) {
        zoomBy(factor);
        return;
    }
    // Where the point lies in the picture, as a share of its size, is put back under the point.
    const double u = (x - before.x()) / before.width();
    const double v = (y - before.y()) / before.height();
    zoomBy(factor);
    const QRectF after = reference();
    if (after.isEmpty())
        return;
    // From rectOf, the picture's left edge is W/2 - cx·w; requiring the point to stay at x - u·w'
    // after zooming gives cx = (W/2 - (x - u·w')) / w'.
    m_centerX = (m_viewport.width() / 2 - (x - u * after.width())) / after.width();
    m_centerY = (m_viewport.height() / 2 - (y - v * after.height())) / after.height();
    clampCenter();
    Q_EMIT viewChanged();
}

void CompareModel::fitToView()
{
    // 0.5 lies inside every range clampCenter allows, so no clamping is needed; the signal is sent
    // even at zoom 1.0 because the centre may have moved.
    m_centerX = m_centerY = 0.5;
    if (std::abs(m_zoom - 1.0) < 1e-9) {
        Q_EMIT viewChanged();
        return;
    }
    m_zoom = 1.0;
    Q_EMIT viewChanged();
}

void CompareModel::actualSize()
{
    const QSize larger = largerDimensions();
    if (!larger.isValid())
        return;
    // Fit 0.2 gives zoom 5, one screen pixel per pixel of the larger picture; setZoom still clamps
    // it.
    setZoom(1.0 / fitScale(larger));
}

void CompareModel::clampCenter()
{
    // Each picture may be moved until its edge reaches the viewport's; a centre that one
    // picture allows is kept, so the larger of two proportions can be seen to its edges.
    const auto range = [](double shown, double viewport, double &low, double &high) {
        // Shown 1600 in an 800 viewport: half = 800 / 3200 = 0.25, so the centre may range over
        // [0.25, 0.75]; a picture that fits leaves its range at 0.5.
        if (shown <= viewport || shown <= 0)
            return;
        const double half = viewport / (2 * shown);
        low = std::min(low, half);
        high = std::max(high, 1 - half);
    };
    double lowX = 0.5, highX = 0.5, lowY = 0.5, highY = 0.5;
    for (const QUrl &url : {leftUrl(), rightUrl()}) {
        const QRectF rect = rectOf(url);
        range(rect.width(), m_viewport.width(), lowX, highX);
        range(rect.height(), m_viewport.height(), lowY, highY);
    }
    m_centerX = std::clamp(m_centerX, lowX, highX);
    m_centerY = std::clamp(m_centerY, lowY, highY);
}

void CompareModel::panBy(double dx, double dy)
{
    // A drag moves the pictures with the pointer: the left picture's scale turns the distance
    // into a share of the picture.
    const QRectF rect = leftRect().isEmpty() ? rightRect() : leftRect();
    if (rect.isEmpty())
        return;
    // A drag to the right (positive dx) lowers the centre, so the pictures move right with the
    // pointer.
    m_centerX -= dx / rect.width();
    m_centerY -= dy / rect.height();
    clampCenter();
    Q_EMIT viewChanged();
}

void CompareModel::panStep(int dx, int dy)
{
    // A step moves a tenth of the viewport; the sign is turned so that +1 shows more of the right
    // or lower side.
    panBy(-dx * m_viewport.width() / 10, -dy * m_viewport.height() / 10);
}
