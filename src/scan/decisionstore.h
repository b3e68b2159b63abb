#pragma once

#include "groupdecisions.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
class PhotoLibrary;

// "Not duplicates" decisions kept in SQLite, in `$XDG_DATA_HOME/lumasift/decisions.sqlite`:
// the application and lumasift-scan read and write the same store. It is the user's data, not
// a cache: nothing in it expires, and a store that cannot be read is reported and left as it
// is, never replaced.
//
// Members are named by their URL (a file URL carries the path's raw bytes), so a decision
// follows a file as long as it keeps its path.
//
// Reading a store that does not exist finds no decisions and creates nothing; the file and its
// folder (owner only) are made by the first record(). The file is never opened through a
// symbolic link. Several programs may use the store at once (WAL journal, busy timeout).
//
// Not thread-safe: one object per thread. Decisions are read once, at the first question, and
// the object's own changes are applied to what it read.
class DecisionStore : public GroupDecisions
{
public:
    static constexpr int busyTimeoutMs = 3000;

    // decisionStorePath().
    static QString defaultPath();

    // `library` answers for library photos (their content keys); none is needed for files.
    explicit DecisionStore(QString path = defaultPath(), std::shared_ptr<PhotoLibrary> library = {});
    ~DecisionStore() override;
    DecisionStore(const DecisionStore &) = delete;
    DecisionStore &operator=(const DecisionStore &) = delete;

    const QString &path() const { return m_path; }

    bool hides(const DuplicateGroup &group) override;
    bool record(const DuplicateGroup &group, QString *error) override;
    bool forget(const DuplicateGroup &group, QString *error) override;
    QString error() const override { return m_error; }

    // How many decisions the store holds (loading them if needed).
    qsizetype count();

private:
    struct Decision
    {
        QString digest; // empty unless made on byte-identical files
        QHash<QByteArray, ContentKey> members;
    };

    bool open(bool create);
    bool load();
    void fail(const QString &why);
    // The ids of the decisions whose members include every member of `group`.
    QList<qint64> covering(const DuplicateGroup &group);
    std::optional<ContentKey> keyOf(const QUrl &url) const;

    QString m_path;
    std::shared_ptr<PhotoLibrary> m_library;
    sqlite3 *m_db = nullptr;
    bool m_loaded = false;
    QString m_error;
    QHash<qint64, Decision> m_decisions;
    QHash<QByteArray, QList<qint64>> m_byMember;
};
