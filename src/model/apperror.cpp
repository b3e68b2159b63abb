/*
 * Builds the errors shown to the user through named factories, each setting its kind and only the
 * fields that kind's description() reads, then turns an error into its translated alert text.
 * Deletion and restoration errors carry a URL, a shown name and a reason; the multiple-deletion
 * error carries one text per failure.
 */
#include "apperror.h"

#include <QCoreApplication>

AppError AppError::deletionFailed(const QUrl &url, const QString &reason, const QString &name)
{
    AppError e(Kind::DeletionFailed);
    e.m_url = url;
    e.m_name = name.isEmpty() ? url.fileName() : name;
    e.m_text = reason;
    return e;
}

AppError AppError::multipleDeletionsFailed(const QStringList &texts)
{
    AppError e(Kind::MultipleDeletionsFailed);
    e.m_texts = texts;
    return e;
}

AppError AppError::restorationFailed(const QUrl &url, const QString &reason, const QString &name)
{
    AppError e(Kind::RestorationFailed);
    e.m_url = url;
    e.m_name = name.isEmpty() ? url.fileName() : name;
    e.m_text = reason;
    return e;
}

AppError AppError::unknown(const QString &message)
{
    AppError e(Kind::Unknown);
    e.m_text = message;
    return e;
}

AppError AppError::scanCancelled()
{
    return AppError(Kind::ScanCancelled);
}

QString AppError::description() const
{
    // The pieces are concatenated, not formatted, so a name holding "%1" stays as it is.
    switch (m_kind) {
    case Kind::DeletionFailed:
        return QCoreApplication::translate("AppError", "Failed to move ") + m_name
                + QCoreApplication::translate("AppError", " to Trash: ") + m_text;
    case Kind::MultipleDeletionsFailed:
        // The count is the number of failure texts, which follow joined by ", ": texts "x" and "y"
        // read "Failed to delete 2 file(s): x, y".
        return QCoreApplication::translate("AppError", "Failed to delete ") + QString::number(m_texts.size())
                + QCoreApplication::translate("AppError", " file(s): ") + m_texts.join(QStringLiteral(", "));
    case Kind::RestorationFailed:
        return QCoreApplication::translate("AppError", "Failed to restore ") + m_name
                + QCoreApplication::translate("AppError", " from Trash: ") + m_text;
    case Kind::Unknown:
        return QCoreApplication::translate("AppError", "An unrecoverable error occurred: ") + m_text;
    case Kind::ScanCancelled:
        return QCoreApplication::translate("AppError", "The scan operation was cancelled.");
    }
    // Reached only when m_kind holds none of the five listed kinds; gives an empty text.
    return {};
}
