#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// What the deletions of the results screen did, so that they can be undone: one record per
// item, kept in the order the items went, each marked with the action (the batch) that moved
// it. An action is whatever one press of Delete did: the marked files, or one card's file.
// "Undo Delete" takes the latest record alone; the Undo bar takes every record of the latest
// action that is still there. Lives on the UI thread.
class DeletionHistory : public QObject
{
    Q_OBJECT

public:
    // One undoable deletion: where the item was, where it went, and the group it left.
    struct Record
    {
        QUrl originalURL;
        QUrl trashedURL;
        QString groupHash;
        qint64 groupFileSize = 0;
        // The group as it was when the item left it: all its members in order (the item
        // included) and its place in the list, so that undo can bring back a group that the
        // deletion dropped. Empty and -1 when no group was found.
        QList<QUrl> groupMembers;
        qsizetype groupIndex = -1;
        // The item's size in bytes when it went; -1 when it was not known.
        qint64 bytes = -1;
        // The action the record belongs to; set by append().
        quint64 batch = 0;
        friend bool operator==(const Record &, const Record &) = default;
    };

    explicit DeletionHistory(QObject *parent = nullptr);

    const QList<Record> &records() const { return m_records; }
    int count() const { return int(m_records.size()); }

    // Adds the records of one action, in the order their items went. Nothing for no records.
    void appendBatch(QList<Record> records);
    // Takes the latest record off the history.
    std::optional<Record> takeLast();
    // Takes off every record of the latest action that is still in the history, latest first.
    QList<Record> takeLastBatch();
    void clear();

    // The action of the latest record; 0 when the history is empty.
    quint64 lastBatchId() const { return m_records.isEmpty() ? 0 : m_records.constLast().batch; }
    // The records of the latest action still in the history, in the order their items went.
    QList<Record> lastBatch() const;
    // "3 files moved to the Trash (1.2 MB)", for the records of the latest action; empty when
    // there are none.
    QString lastBatchText() const;
    static QString batchText(qsizetype files, qint64 bytes);

Q_SIGNALS:
    void changed();

private:
    QList<Record> m_records;
    quint64 m_nextBatch = 1;
};
