#pragma once

#include <QString>
#include <QStringList>
#include <QMetaType>
#include <QUrl>

// The errors shown to the user; description() is the text the alert shows.
class AppError
{
public:
    AppError() = default; // an empty `Unknown`; for containers and test tables
    enum class Kind { DeletionFailed, MultipleDeletionsFailed, RestorationFailed, Unknown, ScanCancelled };

    // `name` is the item's name as shown; empty means the URL's last path component (a library
    // photo's URL has none, so the caller passes the photo's file name).
    static AppError deletionFailed(const QUrl &url, const QString &reason, const QString &name = {});
    static AppError multipleDeletionsFailed(const QStringList &texts);
    static AppError restorationFailed(const QUrl &url, const QString &reason, const QString &name = {});
    static AppError unknown(const QString &message);
    static AppError scanCancelled();

    Kind kind() const { return m_kind; }
    QUrl url() const { return m_url; }
    QString name() const { return m_name; }
    QString reason() const { return m_text; }
    QStringList texts() const { return m_texts; }

    QString description() const;

    friend bool operator==(const AppError &, const AppError &) = default;

private:
    explicit AppError(Kind kind) : m_kind(kind) { }

    Kind m_kind = Kind::Unknown;
    QUrl m_url;
    QString m_name;        // the name shown for m_url
    QString m_text;        // the reason, or the message of `Unknown`
    QStringList m_texts;   // the failures of `MultipleDeletionsFailed`
};

Q_DECLARE_METATYPE(AppError)
