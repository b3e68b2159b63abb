#pragma once

#include "store/filestore.h"

#include <QMutex>
#include <QWaitCondition>

#include <atomic>

// A file store whose moves to the Trash wait until the test lets them go, so that a test can
// look at the application while a deletion is still running.
class BlockingFileStore : public FileStore
{
public:
    FileDeleter::DeletionResult trash(const QList<QUrl> &urls) const override
    {
        {
            QMutexLocker lock(&m_mutex);
            ++m_waiting;
            while (!m_released)
                m_condition.wait(&m_mutex);
            --m_waiting;
        }
        return FileStore::trash(urls);
    }

    // Whether a move is waiting now.
    bool isWaiting() const
    {
        QMutexLocker lock(&m_mutex);
        return m_waiting > 0;
    }

    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_released = true;
        m_condition.wakeAll();
    }

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_condition;
    mutable int m_waiting = 0;
    bool m_released = false;
};
