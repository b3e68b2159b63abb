#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Tab and Shift+Tab in the order a screen is laid out. Qt walks the item tree in the order
// the items were made, and a list makes and reuses its rows as they scroll, so its own walk
// visits rows out of order (and rows scrolled away). While the keyboard is inside `scope`,
// this takes Tab itself: every item under `scope` that takes the keyboard on Tab and is shown
// is a stop; the items of a list's content come in the order they lie (top to bottom, then
// left to right), everything else in tree order. The stop reached is scrolled into view in
// every list and scroll view around it. Lives on the UI thread.
class TabOrder : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem *scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit TabOrder(QObject *parent = nullptr);
    ~TabOrder() override;

    QQuickItem *scope() const { return m_scope; }
    void setScope(QQuickItem *scope);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The stops under `scope`, in order.
    static QList<QQuickItem *> stops(QQuickItem *scope);
    // Gives the keyboard to the stop after (or before) the focused one, wrapping round; false
    // when the scope has no stop.
    Q_INVOKABLE bool move(bool forward);
    // Scrolls every flickable around `item` just enough that the item is inside its view, now
    // and once more after the next frame: a list scrolled here may only then lay out the
    // delegates that hold the item (a row of cards brought into view lays out its cards).
    Q_INVOKABLE static void reveal(QQuickItem *item);

Q_SIGNALS:
    void scopeChanged();
    void enabledChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);
    static void scrollTo(QQuickItem *item);

    QPointer<QQuickItem> m_scope;
    QPointer<QQuickWindow> m_window;
    bool m_enabled = true;
};

// TabOrder::reveal for screens that move the keyboard themselves (the arrow keys on a card).
class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KeyboardFocus(QObject *parent = nullptr) : QObject(parent) { }
    static KeyboardFocus *create(QQmlEngine *, QJSEngine *) { return new KeyboardFocus; }
    Q_INVOKABLE void reveal(QQuickItem *item) const { TabOrder::reveal(item); }
};
