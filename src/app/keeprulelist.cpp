/*
 * Backs the Keep Rules sheet with a list model of the rules in the order they decide, and turns
 * rules, kinds, formats and folders into the words it shows. add(), remove(), move() and
 * restoreDefaults() change the list through the matching model notifications and then call
 * edited(), which emits rulesChanged and rulesEdited with the whole list. setRules() only shows a
 * list from the view model, so it emits rulesChanged but not rulesEdited. fromSaved() rebuilds a
 * list from saved names under the same rules as add(): no repeats, absolute folders only, never
 * empty.
 */
#include "keeprulelist.h"

#include "model/localpath.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

namespace {

// One rule twice in the list would never decide anything the first did not: the same kind with
// the same folder, or with one format under two names (jpg and jpeg).
bool sameRule(const KeepRule &a, const KeepRule &b)
{
    if (a.kind != b.kind)
        return false;
    // Format rules compare through sameFormat so "jpg" and "jpeg" count as one; other kinds
    // compare their argument exactly, so the same kind with two folders gives two rules.
    if (KeepRuleList::needsFormat(int(a.kind)))
        return sameFormat(a.argument, b.argument);
    return a.argument == b.argument;
}

bool holds(const KeepRules &rules, const KeepRule &rule)
{
    return std::any_of(rules.cbegin(), rules.cend(), [&](const KeepRule &r) { return sameRule(r, rule); });
}

// The folder a rule can name: an absolute, cleaned path that is valid UTF-8, since the rules
// hold folders as text and compare them with a file's path bytes. Empty when there is none.
QString ruleFolder(const QVariant &argument)
{
    QByteArray path;
    // A URL, or text starting with "file:", goes through localPathBytes; any other text is taken
    // as a path already.
    if (argument.typeId() == QMetaType::QUrl) {
        path = localPathBytes(argument.toUrl());
    } else {
        const QString text = argument.toString();
        path = text.startsWith(QLatin1String("file:")) ? localPathBytes(QUrl(text)) : text.toUtf8();
    }
    // A relative path is refused before cleaning, since the rules compare folders with files'
    // absolute path bytes.
    if (!path.startsWith('/'))
        return {};
    path = cleanPathBytes(path);
    const QString folder = QString::fromUtf8(path);
    // Bytes that are not valid UTF-8 are replaced when decoded, so encoding them again gives other
    // bytes; such a folder could never match its files' paths and is refused.
    return folder.toUtf8() == path ? folder : QString();
}

} // namespace

KeepRuleList::KeepRuleList(QObject *parent) : QAbstractListModel(parent) { }

void KeepRuleList::setRules(const KeepRules &rules)
{
    // Resetting the model redraws every row; no rulesEdited, so the view model is not told about
    // rules it sent itself.
    if (rules == m_rules || rules.isEmpty())
        return;
    beginResetModel();
    m_rules = rules;
    endResetModel();
    Q_EMIT rulesChanged();
}

KeepRules KeepRuleList::fromSaved(const QStringList &names)
{
    KeepRules rules;
    for (const QString &name : names) {
        const std::optional<KeepRule> rule = KeepRule::parse(name);
        if (!rule || holds(rules, *rule))
            continue;
        // A folder rule must name an absolute folder; a rule without one could never match a file
        // path.
        if (needsFolder(int(rule->kind)) && !rule->argument.startsWith(u'/'))
            continue;
        rules.append(*rule);
    }
    // An empty result, from an empty or fully dropped list, falls back to the defaults, keeping
    // the list never empty.
    return rules.isEmpty() ? defaultKeepRules() : rules;
}

QStringList KeepRuleList::kindTexts()
{
    // In KeepRule::Kind order: the sheet's list of kinds is indexed by the kind.
    return {tr("Most pixels"),
            tr("Largest file"),
            tr("Oldest (date taken)"),
            tr("Newest (date taken)"),
            tr("In a folder…"),
            tr("Not in a folder…"),
            tr("Shortest path"),
            tr("A name without copy marks"),
            tr("A format first…")};
}

QStringList KeepRuleList::formatExtensions()
{
    return {QStringLiteral("heic"), QStringLiteral("jpg"),  QStringLiteral("png"), QStringLiteral("tiff"),
            QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
}

QStringList KeepRuleList::formatTexts()
{
    QStringList texts;
    for (const QString &extension : formatExtensions())
        texts.append(formatText(extension));
    return texts;
}

QString KeepRuleList::formatText(const QString &extension)
{
    // Each known format is matched through sameFormat so its other spellings get the same name;
    // anything else is upper-cased, "png" giving "PNG".
    if (sameFormat(extension, QStringLiteral("jpg")))
        return QStringLiteral("JPEG");
    if (sameFormat(extension, QStringLiteral("heic")))
        return QStringLiteral("HEIC");
    if (sameFormat(extension, QStringLiteral("tiff")))
        return QStringLiteral("TIFF");
    if (sameFormat(extension, QStringLiteral("webp")))
        return QStringLiteral("WebP");
    return extension.toUpper();
}

QString KeepRuleList::folderText(const QString &folder)
{
    const QString home = QDir::homePath();
    // A home of "/" would put "~" before every folder, so it is skipped; the trailing "/" keeps
    // "/home/user" from matching "/home/user2". With home "/home/user", "/home/user/Photos" shows
    // as "~/Photos".
    if (home.size() > 1 && (folder == home || folder.startsWith(home + u'/')))
        return u'~' + escapedPath(folder.mid(home.size()).toUtf8());
    return escapedPath(folder.toUtf8());
}

QString KeepRuleList::ruleText(const KeepRule &rule)
{
    switch (rule.kind) {
    case KeepRule::Kind::Pixels:
        return tr("Most pixels");
    case KeepRule::Kind::Size:
        return tr("Largest file");
    case KeepRule::Kind::Oldest:
        return tr("Oldest (date taken)");
    case KeepRule::Kind::Newest:
        return tr("Newest (date taken)");
    case KeepRule::Kind::InFolder:
        //: A keep rule: a copy in this folder is kept.
        return tr("In folder %1").arg(folderText(rule.argument));
    case KeepRule::Kind::NotInFolder:
        //: A keep rule: a copy outside this folder is kept.
        return tr("Not in folder %1").arg(folderText(rule.argument));
    case KeepRule::Kind::ShortestPath:
        return tr("Shortest path");
    case KeepRule::Kind::NoCopyName:
        return tr("A name without copy marks");
    case KeepRule::Kind::Format:
        //: A keep rule: a copy in this format is kept ("HEIC first").
        return tr("%1 first").arg(formatText(rule.argument));
    }
    // Reached only for a value outside the enum's listed kinds.
    return {};
}

bool KeepRuleList::needsFolder(int kind)
{
    return kind == int(KeepRule::Kind::InFolder) || kind == int(KeepRule::Kind::NotInFolder);
}

bool KeepRuleList::needsFormat(int kind)
{
    return kind == int(KeepRule::Kind::Format);
}

bool KeepRuleList::add(int kind, const QVariant &argument)
{
    // The range check relies on Pixels and Format being the first and last kinds, as kindTexts()
    // lists them.
    if (kind < int(KeepRule::Kind::Pixels) || kind > int(KeepRule::Kind::Format))
        return false;
    KeepRule rule{KeepRule::Kind(kind), {}};
    if (needsFolder(kind)) {
        rule.argument = ruleFolder(argument);
        if (rule.argument.isEmpty())
            return false;
    } else if (needsFormat(kind)) {
        const QStringList extensions = formatExtensions();
        bool isRow = false;
        const int row = argument.toInt(&isRow);
        // A number is read as a row of formatExtensions() unless it came as text, so a string is
        // always matched by name; a row out of range gives an empty string and the rule is
        // refused.
        if (isRow && argument.typeId() != QMetaType::QString) {
            rule.argument = extensions.value(row);
        } else {
            const QString named = argument.toString();
            const auto found = std::find_if(extensions.cbegin(), extensions.cend(),
                                            [&](const QString &e) { return sameFormat(e, named); });
            // A name is stored as the list's own extension, so "jpeg" is kept as "jpg" and
            // compares equal to a later "jpg".
            rule.argument = found == extensions.cend() ? QString() : *found;
        }
        if (rule.argument.isEmpty())
            return false;
    }
    if (holds(m_rules, rule))
        return false;
    beginInsertRows(QModelIndex(), int(m_rules.size()), int(m_rules.size()));
    m_rules.append(rule);
    endInsertRows();
    edited();
    return true;
}

void KeepRuleList::remove(int row)
{
    // The last rule is never removed, so the list stays non-empty.
    if (row < 0 || row >= m_rules.size() || m_rules.size() == 1)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rules.removeAt(row);
    endRemoveRows();
    edited();
}

int KeepRuleList::move(int row, int delta)
{
    const int to = row + delta;
    // Moves off either end and zero moves return the row unchanged; any delta that stays in range
    // is allowed.
    if (row < 0 || row >= m_rules.size() || to < 0 || to >= m_rules.size() || delta == 0)
        return row;
    // beginMoveRows names the row before which the moved row lands.
    if (!beginMoveRows(QModelIndex(), row, row, QModelIndex(), to > row ? to + 1 : to))
        return row;
    m_rules.move(row, to);
    endMoveRows();
    edited();
    return to;
}

void KeepRuleList::restoreDefaults()
{
    // Skipping the default list avoids a reset and a rulesEdited with nothing new.
    if (isDefault())
        return;
    beginResetModel();
    m_rules = defaultKeepRules();
    endResetModel();
    edited();
}

void KeepRuleList::edited()
{
    // rulesChanged refreshes count and isDefault; rulesEdited hands the whole list on to be saved
    // and followed.
    Q_EMIT rulesChanged();
    Q_EMIT rulesEdited(m_rules);
}

int KeepRuleList::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rules.size());
}

QVariant KeepRuleList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const KeepRule &rule = m_rules.at(index.row());
    switch (role) {
    case NameRole:
        return rule.name();
    case Qt::DisplayRole:
    // The display role and the text role give the same words.
    case TextRole:
        return ruleText(rule);
    case KindRole:
        return int(rule.kind);
    }
    return {};
}

QHash<int, QByteArray> KeepRuleList::roleNames() const
{
    return {{NameRole, "name"}, {TextRole, "text"}, {KindRole, "kind"}};
}
