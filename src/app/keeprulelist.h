#pragma once

#include "scan/keeprules.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The keep rules as the Keep Rules sheet edits them: an ordered list, each rule with its words
// ("Most pixels", "In folder ~/Photos/Archive"). Every edit is handed on at once (rulesEdited),
// so the view model saves it and the results follow; the list is never empty, and never holds
// one rule twice. Lives on the UI thread.
class KeepRuleList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the view model")

    Q_PROPERTY(int count READ count NOTIFY rulesChanged)
    // Whether the list is the default one (Restore Defaults has nothing to do then).
    Q_PROPERTY(bool isDefault READ isDefault NOTIFY rulesChanged)
    // The kinds of rule the sheet offers to add, in KeepRule::Kind order ("Most pixels", ...,
    // "In a folder…", "A format first…").
    Q_PROPERTY(QStringList kindTexts READ kindTexts CONSTANT)
    // The formats a "format first" rule can name, as people know them ("HEIC", "JPEG", ...),
    // in the order of formatExtensions().
    Q_PROPERTY(QStringList formatTexts READ formatTexts CONSTANT)

public:
    enum Role { NameRole = Qt::UserRole + 1, TextRole, KindRole };
    Q_ENUM(Role)

    explicit KeepRuleList(QObject *parent = nullptr);

    int count() const { return int(m_rules.size()); }
    const KeepRules &rules() const { return m_rules; }
    // Shows `rules` without handing them on (they came from the view model). An empty list is
    // ignored.
    void setRules(const KeepRules &rules);
    bool isDefault() const { return m_rules == defaultKeepRules(); }

    // The rules saved under their names, as the settings hold them. A name that is no rule (an
    // older or hand-edited file), a folder rule whose folder is not an absolute path, and a
    // repeat of a rule already taken are dropped; the rest keep their order. The default rules
    // when nothing is left.
    static KeepRules fromSaved(const QStringList &names);

    static QStringList kindTexts();
    static QStringList formatTexts();
    // The extensions a "format first" rule can name: the formats a scan looks at, one each.
    static QStringList formatExtensions();
    // "HEIC", "JPEG", "TIFF", "WebP", ...: a format as people know it, from its extension.
    static QString formatText(const QString &extension);
    // A rule in words, as the sheet lists it: "Most pixels", "A name without copy marks",
    // "Oldest (date taken)", "In folder ~/Photos/Archive", "HEIC first".
    static QString ruleText(const KeepRule &rule);
    // A folder as the rules show it: the home folder as "~", odd bytes escaped.
    static QString folderText(const QString &folder);

    // Whether a kind (KeepRule::Kind as int) takes a folder, or a format.
    Q_INVOKABLE static bool needsFolder(int kind);
    Q_INVOKABLE static bool needsFormat(int kind);
    // Adds a rule at the end. `argument` is the folder (a file URL or an absolute path) for the
    // folder kinds and the row of formatTexts() for the format kind; ignored otherwise. Adds
    // nothing, and returns false, for an unknown kind, a missing or unusable folder or format,
    // or a rule the list already holds.
    Q_INVOKABLE bool add(int kind, const QVariant &argument = {});
    // Removes a rule; the last one stays, since some rule must decide.
    Q_INVOKABLE void remove(int row);
    // Moves a rule one place up (`delta` -1) or down (+1). Returns the row it is in afterwards.
    Q_INVOKABLE int move(int row, int delta);
    Q_INVOKABLE void restoreDefaults();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void rulesChanged();
    // The user changed the rules; `rules` is the whole new list.
    void rulesEdited(const KeepRules &rules);

private:
    void edited();

    KeepRules m_rules = defaultKeepRules();
};
