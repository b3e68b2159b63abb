#pragma once

#include "store/itemstore.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class AppViewModel;
class ItemStores;

// Two members of a duplicate group side by side: which two are shown, the facts of each (read
// on a worker through the item stores) with those that differ marked, one zoom and pan shared
// by both pictures, a flip that swaps the two in place, and "Keep This", which marks the other
// for deletion through the view model's selection.
//
// The left member stays while the right one steps through the group's other members. Lives on
// the UI thread; every property changes there.
class CompareModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    // The members shown on each side (swapped while flipped).
    Q_PROPERTY(QUrl leftUrl READ leftUrl NOTIFY pairChanged)
    Q_PROPERTY(QUrl rightUrl READ rightUrl NOTIFY pairChanged)
    Q_PROPERTY(QString leftName READ leftName NOTIFY pairChanged)
    Q_PROPERTY(QString rightName READ rightName NOTIFY pairChanged)
    Q_PROPERTY(bool flipped READ isFlipped NOTIFY pairChanged)
    // Whether the group has more than two members to step through, and where the step is
    // ("Copy 2 of 3": the right side's place among the members other than the left one).
    Q_PROPERTY(bool canStep READ canStep NOTIFY pairChanged)
    Q_PROPERTY(QString stepText READ stepText NOTIFY pairChanged)
    // One entry per fact: {label, left, right, differs}, in the order the tables show them.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY factsChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY factsChanged)
    // Each shown member's pixel size as shown (invalid until its facts are read).
    Q_PROPERTY(QSize leftDimensions READ leftDimensions NOTIFY factsChanged)
    Q_PROPERTY(QSize rightDimensions READ rightDimensions NOTIFY factsChanged)
    Q_PROPERTY(bool leftMarked READ leftMarked NOTIFY markedChanged)
    Q_PROPERTY(bool rightMarked READ rightMarked NOTIFY markedChanged)
    // The size of each picture's viewport; the screen sets it, the geometry below follows.
    Q_PROPERTY(QSizeF viewportSize READ viewportSize WRITE setViewportSize NOTIFY viewChanged)
    // Magnification relative to fitting the viewport (1 = fit).
    Q_PROPERTY(double zoom READ zoom NOTIFY viewChanged)
    // The scale of the larger picture ("250 %"); "Fit" at fit while neither picture's size is known.
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY viewChanged)
    Q_PROPERTY(bool canPan READ canPan NOTIFY viewChanged)
    // Where each picture lies in its viewport, in viewport coordinates.
    Q_PROPERTY(QRectF leftRect READ leftRect NOTIFY viewChanged)
    Q_PROPERTY(QRectF rightRect READ rightRect NOTIFY viewChanged)

public:
    enum Side { Left = 0, Right = 1 };
    Q_ENUM(Side)

    struct FactRow
    {
        QString label;
        QString left;
        QString right;
        bool differs = false;
        friend bool operator==(const FactRow &, const FactRow &) = default;
    };

    // The facts the tables show for two members, and which of them differ: dimensions, file
    // size, format, date taken, camera, modification time and full path, as displayed. A fact
    // known on one side only differs; one unknown on both does not.
    static QList<FactRow> factRows(const ItemStore::Details &left, const ItemStore::Details &right,
                                   const QLocale &locale = QLocale());

    explicit CompareModel(QObject *parent = nullptr);
    ~CompareModel() override;

    AppViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(AppViewModel *viewModel);
    // The stores the facts come from; by default the view model's.
    void setItemStores(std::shared_ptr<const ItemStores> stores);

    bool isActive() const { return m_active; }
    QUrl leftUrl() const;
    QUrl rightUrl() const;
    QString leftName() const { return leftUrl().fileName(); }
    QString rightName() const { return rightUrl().fileName(); }
    bool isFlipped() const { return m_flipped; }
    bool canStep() const { return m_members.size() > 2; }
    QString stepText() const;
    QVariantList rows() const { return m_rows; }
    bool isLoading() const;
    QSize leftDimensions() const { return dimensionsOf(leftUrl()); }
    QSize rightDimensions() const { return dimensionsOf(rightUrl()); }
    bool leftMarked() const;
    bool rightMarked() const;

    QSizeF viewportSize() const { return m_viewport; }
    void setViewportSize(const QSizeF &size);
    double zoom() const { return m_zoom; }
    QString zoomText() const;
    bool canPan() const;
    QRectF leftRect() const { return rectOf(leftUrl()); }
    QRectF rightRect() const { return rectOf(rightUrl()); }

    // Opens on a group's members: the two of them marked for deletion when exactly two are,
    // else the first member (the suggested keeper) and the next.
    Q_INVOKABLE void open(const QList<QUrl> &members);
    // Opens on `left` and `right`, two of `members`.
    Q_INVOKABLE void openPair(const QList<QUrl> &members, const QUrl &left, const QUrl &right);
    Q_INVOKABLE void close();
    // Shows the next (+1) or previous (-1) other member on the right, round the group.
    Q_INVOKABLE void step(int delta);
    Q_INVOKABLE void toggleFlip();
    // Keeps the member shown on `side` and marks the one shown on the other side for deletion.
    Q_INVOKABLE void keep(int side);
    // "Not Duplicates" on the two shown (AppViewModel::markPairNotDuplicates: the member that
    // stays on its side and the one stepped to), then closes: they are no longer shown together.
    Q_INVOKABLE void markNotDuplicates();

    Q_INVOKABLE void zoomIn() { zoomBy(1.25); }
    Q_INVOKABLE void zoomOut() { zoomBy(0.8); }
    Q_INVOKABLE void zoomBy(double factor);
    // Zooms keeping the part of the picture under a point of the viewport (the pointer) there.
    Q_INVOKABLE void zoomAt(double factor, double x, double y);
    Q_INVOKABLE void fitToView();
    // Shows the larger picture at its own size, pixel for pixel (the other at the same scale
    // of the scene, so both show the same part).
    Q_INVOKABLE void actualSize();
    // Moves the pictures by a distance in viewport coordinates (a drag), or by a tenth of the
    // viewport per step (a key).
    Q_INVOKABLE void panBy(double dx, double dy);
    Q_INVOKABLE void panStep(int dx, int dy);

Q_SIGNALS:
    void viewModelChanged();
    void activeChanged();
    void pairChanged();
    void factsChanged();
    void markedChanged();
    void viewChanged();

private:
    QSize dimensionsOf(const QUrl &url) const;
    QRectF rectOf(const QUrl &url) const;
    double fitScale(const QSize &dimensions) const;
    // The larger picture's dimensions (the one with more pixels), invalid when neither is known.
    QSize largerDimensions() const;
    double maxZoom() const;
    double minZoom() const;
    void setZoom(double zoom);
    void clampCenter();
    void setPair(qsizetype left, qsizetype right);
    void requestDetails(const QUrl &url);
    void updateRows();
    std::shared_ptr<const ItemStores> stores() const;

    QPointer<AppViewModel> m_viewModel;
    std::shared_ptr<const ItemStores> m_stores;
    bool m_active = false;
    QList<QUrl> m_members;
    qsizetype m_left = -1;
    qsizetype m_right = -1;
    bool m_flipped = false;
    QHash<QUrl, ItemStore::Details> m_details;
    QSet<QUrl> m_pending;
    QVariantList m_rows;
    QSizeF m_viewport;
    double m_zoom = 1.0;
    double m_centerX = 0.5;
    double m_centerY = 0.5;
    // Keeps late answers of an earlier opening out.
    quint64 m_generation = 0;
};
