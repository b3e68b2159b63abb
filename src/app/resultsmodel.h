#pragma once

#include "model/duplicategroup.h"
#include "scan/keepersuggestion.h"
#include "likeness.h"
#include "sortoption.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AppViewModel;

// The groups of the `results` state as the results screen lists them: sorted by the screen's
// sort choice, with the statistics and the texts that carry numbers. It follows the view
// model: every list the view model publishes while it shows results replaces the rows, and
// the sort choice stays.
class ResultsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(int sortIndex READ sortIndex WRITE setSortIndex NOTIFY sortOptionChanged)
    Q_PROPERTY(QStringList sortOptionTexts READ sortOptionTexts CONSTANT)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY statisticsChanged)
    Q_PROPERTY(qint64 totalDuplicates READ totalDuplicates NOTIFY statisticsChanged)
    Q_PROPERTY(qint64 potentialSavings READ potentialSavings NOTIFY statisticsChanged)
    Q_PROPERTY(QString potentialSavingsText READ potentialSavingsText NOTIFY statisticsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY statisticsChanged)
    // "5 files in 2 groups · 3 copies can be removed, keeping one of each"
    Q_PROPERTY(QString countsText READ countsText NOTIFY statisticsChanged)
    // The folder, dimensions and size of the file the preview shows, as one line.
    Q_PROPERTY(QString previewDetails READ previewDetails NOTIFY previewDetailsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedCountChanged)
    // Whether every group shown has its suggested keeper (they are read off the UI thread).
    Q_PROPERTY(bool suggestionsReady READ suggestionsReady NOTIFY suggestionsChanged)

public:
    enum Role {
        GroupIdRole = Qt::UserRole + 1,
        HashRole,
        FileSizeRole,
        SizeTextRole,
        CopiesTextRole,
        FileUrlsRole,
        MemberCountRole,
        // For each member in order, whether it is selected. Only the rows whose members change
        // selection report a change, so a card's mark is not re-evaluated for every row.
        MemberSelectionRole,
        // The member suggested to keep (empty while not known) and why, as its card says it:
        // "Best copy · most pixels (4000 × 3000)".
        SuggestedKeepRole,
        SuggestedReasonRole,
        // For each member in order, its dimensions and size ("4032 × 3024 · 2.4 MB"), empty
        // while they are being read.
        MemberDetailsRole,
        // How alike a look-alike group's members are, in a word and in a sentence; empty for
        // byte-identical groups.
        LikenessRole,
        LikenessDescriptionRole,
        // For each member in order, why its decode reported damage ("" when it did not).
        MemberDamageRole,
        // For each member in order, whether it lies in a reference folder (never selected,
        // never deleted).
        MemberReferenceRole,
    };
    Q_ENUM(Role)

    explicit ResultsModel(QObject *parent = nullptr);

    AppViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(AppViewModel *viewModel);

    SortOption sortOption() const { return m_sortOption; }
    void setSortOption(SortOption option);
    int sortIndex() const { return int(m_sortOption); }
    void setSortIndex(int index);
    QStringList sortOptionTexts() const;

    // The groups in display order.
    const QList<DuplicateGroup> &groups() const { return m_groups; }
    int groupCount() const { return int(m_groups.size()); }
    qint64 totalDuplicates() const { return totalDuplicates(m_groups); }
    qint64 potentialSavings() const { return potentialSavings(m_groups); }
    QString potentialSavingsText() const { return sizeText(potentialSavings()); }
    bool isEmpty() const { return m_groups.isEmpty(); }
    int selectedCount() const;
    bool suggestionsReady() const;
    // The reason as the screens show it: "Highest resolution", "Largest file", "Oldest",
    // "Shortest path", "Only undamaged copy", translated.
    static QString reasonText(KeeperReason reason);

    // How alike a look-alike group's members are, by its member farthest from the picture the
    // group formed around.
    Likeness likeness(const DuplicateGroup &group) const;

    // "4032 × 3024"
    static QString dimensionsText(const QSize &size);
    // "4032 × 3024 · 2.4 MB", as much of it as is known.
    static QString memberDetailsText(const KeeperFacts &facts);
    // A group's size line. Byte-identical copies all have the group's size. The members of a
    // look-alike group have sizes of their own: the line gives their range ("1.2 MB – 3.4 MB")
    // once they are read, and until then says that the group's size is an average.
    QString groupSizeText(const DuplicateGroup &group) const;
    static QString sizeRangeText(const QList<qint64> &sizes);
    static QString countsText(const QList<DuplicateGroup> &groups);
    QString countsText() const { return countsText(m_groups); }
    QString previewDetails() const;

    // Every member counts, the copy the user keeps included.
    static qint64 totalDuplicates(const QList<DuplicateGroup> &groups);
    // The bytes freed by deleting all but one copy of every group.
    static qint64 potentialSavings(const QList<DuplicateGroup> &groups);
    // A byte count as a file manager shows it, in decimal units (1 kB = 1000 bytes).
    static QString sizeText(qint64 bytes);
    // "2 copies"; never singular, also for one member.
    static QString copiesText(qint64 count);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The group actions of a row, for the screens: the view model's operations take the group.
    Q_INVOKABLE void selectAllDuplicates(int row);
    Q_INVOKABLE void keepOnly(int row, const QUrl &keep);
    // "Not Duplicates" on the group of `row` (AppViewModel::markNotDuplicates).
    Q_INVOKABLE void markNotDuplicates(int row);
    Q_INVOKABLE void deleteFile(int row, const QUrl &url);
    // The first row whose group holds `url`; -1 when none does.
    Q_INVOKABLE int rowOf(const QUrl &url) const;
    // Opens the preview on the row's members at `url` (the first member when it is not one of
    // them), or closes the preview when it is open.
    Q_INVOKABLE void togglePreview(int row, const QUrl &url);
    // Opens the preview on the selected files, or closes it when it is open. Nothing happens
    // while nothing is selected.
    Q_INVOKABLE void toggleSelectionPreview();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void selectSuggested();

Q_SIGNALS:
    void viewModelChanged();
    void sortOptionChanged();
    void statisticsChanged();
    void selectedCountChanged();
    void suggestionsChanged();
    void previewDetailsChanged();

private:
    void publish(const QList<DuplicateGroup> &published);
    void apply(QList<DuplicateGroup> sorted);
    bool groupAt(int row, DuplicateGroup *group) const;
    static bool isLookAlike(const DuplicateGroup &group);
    void indexMembers();
    void followSelection();
    void followWholeSelection();
    void changeInBulk(const std::function<void()> &change);
    void followSuggestions(const QList<QUrl> &urls);

    QPointer<AppViewModel> m_viewModel;
    SortOption m_sortOption = SortOption::LargestFirst;
    QList<DuplicateGroup> m_published; // in the view model's order
    QList<DuplicateGroup> m_groups;    // in display order
    QHash<QUrl, QList<int>> m_rowsOfUrl; // the display rows each file is a member of
    QSet<QUrl> m_selection;            // the selection the rows last reported
    bool m_holdSelection = false;      // while marking or clearing file by file
};
