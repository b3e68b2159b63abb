#include "taborder.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>

namespace {

bool isInside(const QQuickItem *item, const QQuickItem *scope)
{
    for (; item; item = item->parentItem()) {
        if (item == scope)
            return true;
    }
    return false;
}

// A Flickable (ListView, GridView, ScrollView's own) by its properties: Qt Quick's classes
// are private, their properties are not.
bool isFlickable(const QQuickItem *item)
{
    return item && item->inherits("QQuickFlickable");
}

bool isFlickableContent(const QQuickItem *item)
{
    const QQuickItem *parent = item ? item->parentItem() : nullptr;
    return isFlickable(parent) && parent->property("contentItem").value<QQuickItem *>() == item;
}

// Gathers the stops under `item` in order; where `mark` is met, `markAt` gets the number of
// stops before it.
void collect(QQuickItem *item, QQuickItem *scope, QList<QQuickItem *> &out, const QQuickItem *mark, qsizetype *markAt)
{
    if (item == mark)
        *markAt = out.size();
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0)
        return;
    if (item != scope && item->activeFocusOnTab())
        out.append(item);
    QList<QQuickItem *> children = item->childItems();
    if (isFlickableContent(item)) {
        // A list's delegates by where they lie, not by when they were made.
        std::stable_sort(children.begin(), children.end(), [](const QQuickItem *a, const QQuickItem *b) {
            if (!qFuzzyCompare(a->y() + 1, b->y() + 1))
                return a->y() < b->y();
            return a->x() < b->x();
        });
    }
    for (QQuickItem *child : std::as_const(children))
        collect(child, scope, out, mark, markAt);
}

// The amount to scroll so that [low, high) lies within [viewLow, viewHigh), as little as
// possible; an item larger than the view shows its start.
qreal scrollBy(qreal low, qreal high, qreal viewLow, qreal viewHigh)
{
    if (high - low > viewHigh - viewLow || low < viewLow)
        return low - viewLow;
    if (high > viewHigh)
        return high - viewHigh;
    return 0;
}

} // namespace

TabOrder::TabOrder(QObject *parent) : QObject(parent) { }

TabOrder::~TabOrder()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void TabOrder::setScope(QQuickItem *scope)
{
    if (m_scope == scope)
        return;
    if (m_scope)
        disconnect(m_scope, nullptr, this, nullptr);
    m_scope = scope;
    if (m_scope) {
        connect(m_scope, &QQuickItem::windowChanged, this, &TabOrder::watchWindow);
        watchWindow(m_scope->window());
    } else {
        watchWindow(nullptr);
    }
    Q_EMIT scopeChanged();
}

void TabOrder::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

void TabOrder::watchWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

QList<QQuickItem *> TabOrder::stops(QQuickItem *scope)
{
    QList<QQuickItem *> out;
    qsizetype unused = -1;
    if (scope)
        collect(scope, scope, out, nullptr, &unused);
    return out;
}

bool TabOrder::move(bool forward)
{
    if (!m_scope || !m_scope->window())
        return false;
    QQuickItem *focused = m_scope->window()->activeFocusItem();
    QList<QQuickItem *> chain;
    qsizetype markAt = -1;
    collect(m_scope, m_scope, chain, focused, &markAt);
    if (chain.isEmpty())
        return false;
    // The stop that holds the keyboard: the focused item, or the nearest stop around it.
    qsizetype at = -1;
    for (QQuickItem *item = focused; item && at < 0; item = item->parentItem())
        at = chain.indexOf(item);
    qsizetype next;
    if (at >= 0)
        next = (at + (forward ? 1 : chain.size() - 1)) % chain.size();
    else if (markAt >= 0) // the keyboard is on something between stops (a list after a click)
        next = forward ? markAt % chain.size() : (markAt + chain.size() - 1) % chain.size();
    else
        next = forward ? 0 : chain.size() - 1;
    QQuickItem *target = chain.at(next);
    target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    reveal(target);
    return true;
}

void TabOrder::reveal(QQuickItem *item)
{
    if (!item)
        return;
    scrollTo(item);
    if (QQuickWindow *window = item->window()) {
        // The frame may be swapped on the render thread: the second look is queued to the
        // item's own thread, and is dropped with the item.
        QObject::connect(window, &QQuickWindow::frameSwapped, item, [item] { scrollTo(item); },
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        window->update();
    }
}

void TabOrder::scrollTo(QQuickItem *item)
{
    for (QQuickItem *flickable = item->parentItem(); flickable; flickable = flickable->parentItem()) {
        if (!isFlickable(flickable))
            continue;
        // The item's rectangle in the flickable's own coordinates, against the part of the
        // view not taken by its margins.
        const QRectF rect = item->mapRectToItem(flickable, QRectF(0, 0, item->width(), item->height()));
        const qreal dx = scrollBy(rect.left(), rect.right(), 0, flickable->width());
        const qreal dy = scrollBy(rect.top(), rect.bottom(), 0, flickable->height());
        const auto clamp = [&](const char *position, qreal delta, const char *origin, const char *size,
                               const char *extent, const char *before, const char *after) {
            if (qFuzzyIsNull(delta))
                return;
            const qreal low = flickable->property(origin).toReal() - flickable->property(before).toReal();
            const qreal high = flickable->property(origin).toReal() + flickable->property(size).toReal()
                    + flickable->property(after).toReal() - flickable->property(extent).toReal();
            // Nothing to scroll along an axis whose content fits the view: a horizontal list
            // has no content height of its own (-1), and moving it vertically to its margin
            // leaves its cards drawn above the strip.
            if (high <= low)
                return;
            const qreal now = flickable->property(position).toReal();
            flickable->setProperty(position, std::clamp(now + delta, low, high));
        };
        clamp("contentX", dx, "originX", "contentWidth", "width", "leftMargin", "rightMargin");
        clamp("contentY", dy, "originY", "contentHeight", "height", "topMargin", "bottomMargin");
    }
}

bool TabOrder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_enabled || !m_scope || watched != m_window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool backward = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (!backward && key->key() != Qt::Key_Tab)
        return false;
    if (!m_scope->isVisible())
        return false;
    // Only the keyboard inside the scope, or nowhere in particular (the window itself); a
    // popup or a dialog keeps its own order.
    QQuickItem *focused = m_window->activeFocusItem();
    if (focused && focused != m_window->contentItem() && !isInside(focused, m_scope))
        return false;
    return move(!backward);
}
