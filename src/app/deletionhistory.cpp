/*
 * Keeps deletion records in one list in the order their items went, each stamped with a batch
 * number from a counter that only grows, so one action's records sit together at the end until
 * taken. takeLastBatch and lastBatch find the latest action by walking back from the end while the
 * batch matches. Calls that add or remove records emit changed(); calls that find nothing emit
 * nothing.
 */
#include "deletionhistory.h"

#include "store/itemsummary.h"

#include <QLocale>

DeletionHistory::DeletionHistory(QObject *parent) : QObject(parent)
{
}

void DeletionHistory::appendBatch(QList<Record> records)
{
    if (records.isEmpty())
        return;
    // The counter starts at 1 and clear() does not reset it, so 0, lastBatchId's empty answer,
    // never names an action.
    const quint64 batch = m_nextBatch++;
    for (Record &record : records) {
        record.batch = batch;
        m_records.append(std::move(record));
    }
    Q_EMIT changed();
}

std::optional<DeletionHistory::Record> DeletionHistory::takeLast()
{
    if (m_records.isEmpty())
        return std::nullopt;
    Record record = m_records.takeLast();
    Q_EMIT changed();
    return record;
}

QList<DeletionHistory::Record> DeletionHistory::takeLastBatch()
{
    QList<Record> taken;
    if (m_records.isEmpty())
        return taken;
    const quint64 batch = m_records.constLast().batch;
    // If takeLast() already removed part of the latest action, only what is left is taken: batches
    // 1,2,2,2 with one taken off gives the two remaining batch-2 records.
    while (!m_records.isEmpty() && m_records.constLast().batch == batch)
        taken.append(m_records.takeLast());
    Q_EMIT changed();
    return taken;
}

void DeletionHistory::clear()
{
    if (m_records.isEmpty())
        return;
    m_records.clear();
    Q_EMIT changed();
}

QList<DeletionHistory::Record> DeletionHistory::lastBatch() const
{
    if (m_records.isEmpty())
        return {};
    const quint64 batch = m_records.constLast().batch;
    qsizetype first = m_records.size();
    while (first > 0 && m_records.at(first - 1).batch == batch)
        --first;
    return m_records.mid(first);
}

QString DeletionHistory::lastBatchText() const
{
    const QList<Record> batch = lastBatch();
    if (batch.isEmpty())
        return {};
    qint64 bytes = 0;
    // Unknown sizes (-1) count as 0: records of 1000, -1 and 500 bytes report 1500.
    for (const Record &record : batch)
        bytes += std::max<qint64>(0, record.bytes);
    return batchText(batch.size(), bytes);
}

QString DeletionHistory::batchText(qsizetype files, qint64 bytes)
{
    const QString size = formatMetadataSize(bytes);
    if (files == 1)
        return tr("1 file moved to the Trash (%1)").arg(size);
    return tr("%1 files moved to the Trash (%2)").arg(QLocale().toString(qint64(files)), size);
}
