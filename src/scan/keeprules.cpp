/*
 * Implements the keep rules. Names and parsing go through one table, better compares two
 * candidates under one rule, and chooseKeeper narrows the candidates rule by rule. parseKeepRules
 * splits each item into names for KeepRule::parse. chooseKeeper calls better, which draws on the
 * folder, extension, date, copy-mark and format helpers defined here. hasCopyMark and sameFormat
 * are also offered on their own.
 */
#include "keeprules.h"

#include <QRegularExpression>

#include <functional>

namespace {

// One row for each rule kind. name() and parse() both search this table, so a kind without a row
// can be neither named nor parsed.
struct Named
{
    KeepRule::Kind kind;
    const char *name;
    bool takesArgument;
};

// takesArgument decides whether parse requires a colon and a non-empty argument after the name.
constexpr Named names[] = {
        {KeepRule::Kind::Pixels, "pixels", false},
        {KeepRule::Kind::Size, "size", false},
        {KeepRule::Kind::Oldest, "oldest", false},
        {KeepRule::Kind::Newest, "newest", false},
        {KeepRule::Kind::InFolder, "in", true},
        {KeepRule::Kind::NotInFolder, "not-in", true},
        {KeepRule::Kind::ShortestPath, "shortest-path", false},
        {KeepRule::Kind::NoCopyName, "no-copy-name", false},
        {KeepRule::Kind::Format, "format", true},
};

// Folds the spellings of one format together: ".JPEG" gives "jpg", "Tif" gives "tiff", "HEIF"
// gives "heic".
QString canonicalExtension(QString extension)
{
    extension = extension.toLower();
    while (extension.startsWith(u'.'))
        extension.remove(0, 1);
    if (extension == QLatin1String("jpeg") || extension == QLatin1String("jpe"))
        return QStringLiteral("jpg");
    if (extension == QLatin1String("tif"))
        return QStringLiteral("tiff");
    if (extension == QLatin1String("heif"))
        return QStringLiteral("heic");
    return extension;
}

} // namespace

// For a rule that takes an argument, the name and the argument are joined by a colon: InFolder
// with "/photos" gives "in:/photos".
QString KeepRule::name() const
{
    for (const Named &named : names) {
        if (named.kind == kind)
            return named.takesArgument ? QLatin1String(named.name) + u':' + argument : QLatin1String(named.name);
    }
    // Reached only for a kind that has no row in the table.
    return {};
}

std::optional<KeepRule> KeepRule::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.indexOf(u':');
    const QString head = colon < 0 ? trimmed : trimmed.left(colon);
    for (const Named &named : names) {
        // The colon must be present exactly when the rule takes an argument, so "pixels:x" and a
        // bare "in" name no rule.
        if (head != QLatin1String(named.name) || named.takesArgument != (colon >= 0))
            continue;
        KeepRule rule{named.kind, {}};
        if (!named.takesArgument)
            return rule;
        // Everything after the first colon, so "in:/a:b" keeps "/a:b" as its folder.
        QString argument = trimmed.mid(colon + 1);
        if (rule.kind == Kind::Format) {
            // Aliases are not folded here, since sameFormat folds both sides when it compares:
            // "format:.HEIF" is stored as "heif".
            argument = argument.toLower();
            while (argument.startsWith(u'.'))
                argument.remove(0, 1);
        } else {
            // Trailing slashes go, but a lone "/" is kept: "in:/photos//" gives "/photos", while
            // "in:/" stays "/".
            while (argument.size() > 1 && argument.endsWith(u'/'))
                argument.chop(1);
        }
        // "in:" or "format:..." leaves an empty argument and names no rule.
        if (argument.isEmpty())
            return std::nullopt;
        rule.argument = argument;
        return rule;
    }
    return std::nullopt;
}

KeepRules defaultKeepRules()
{
    return {{KeepRule::Kind::Pixels, {}},
            {KeepRule::Kind::NoCopyName, {}},
            {KeepRule::Kind::Oldest, {}},
            {KeepRule::Kind::Size, {}},
            {KeepRule::Kind::ShortestPath, {}}};
}

std::optional<KeepRules> parseKeepRules(const QStringList &items, QString *error)
{
    KeepRules rules;
    for (const QString &item : items) {
        // Empty parts are skipped, so "pixels,,size," parses. parse trims each name, so "pixels,
        // size" parses too.
        for (const QString &name : item.split(u',', Qt::SkipEmptyParts)) {
            const std::optional<KeepRule> rule = KeepRule::parse(name);
            if (!rule) {
                if (error)
                    *error = name.trimmed();
                return std::nullopt;
            }
            rules.append(*rule);
        }
    }
    // The cleared error tells the caller that the list was empty, not that a name was wrong.
    if (rules.isEmpty()) {
        if (error)
            error->clear();
        return std::nullopt;
    }
    return rules;
}

QStringList keepRuleNames(const KeepRules &rules)
{
    QStringList out;
    for (const KeepRule &rule : rules)
        out.append(rule.name());
    return out;
}

bool hasCopyMark(const QString &fileName)
{
    QString stem = fileName;
    const qsizetype dot = stem.lastIndexOf(u'.');
    // A dot at position 0 is not an extension, so ".hidden" is matched whole.
    if (dot > 0)
        stem.truncate(dot);
    // The lookbehinds keep the end of a date from counting: in "2021-03-05", the text before "-05"
    // ends with "1-03", so the mark is refused, while "IMG-1" matches. The expression is compiled
    // once and shared between calls.
    static const QRegularExpression marks(
            QStringLiteral("(?:\\s\\(\\d+\\)$)"                  // "name (1)"
                           "|(?:\\s(?:-\\s)?copy(?:\\s\\(?\\d+\\)?)?$)" // "name copy", "name - Copy (2)"
                           "|(?:(?<!\\d-\\d\\d)(?<!\\d-\\d)-\\d{1,2}$)"  // "name-1", not a date's day
                           "|(?:[_\\s-]edited$)"                   // "name_edited"
                           "|(?:^copy\\s(?:\\(\\d+\\)\\s)?of\\s)"),  // "Copy of name", "Copy (2) of name"
            QRegularExpression::CaseInsensitiveOption);
    return marks.match(stem).hasMatch();
}

bool sameFormat(const QString &a, const QString &b)
{
    // An empty extension never matches, so a copy without an extension never wins under format:.
    return !a.isEmpty() && canonicalExtension(a) == canonicalExtension(b);
}

namespace {

// Compares raw path bytes with a boundary check. "/photos" holds "/photos" itself and
// "/photos/a.jpg" but not "/photos2/a.jpg". A folder ending in '/' holds everything that starts
// with it.
bool inFolder(const QByteArray &path, const QString &folder)
{
    const QByteArray dir = folder.toUtf8();
    return !path.isEmpty() && path.startsWith(dir)
            && (path.size() == dir.size() || path.at(dir.size()) == '/' || dir.endsWith('/'));
}

QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // After the last dot: "a.tar.gz" gives "gz", and a name without a dot gives an empty string.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// When a copy was taken for "oldest" and "newest": the EXIF date, else the modification time.
QDateTime dateOf(const KeepCandidate &c)
{
    return c.taken.isValid() ? c.taken : c.modified;
}

// Whether `a` is strictly better than `b` under `rule`.
bool better(const KeepRule &rule, const KeepCandidate &a, const KeepCandidate &b)
{
    // Strictly better, so equal values leave both candidates in play.
    switch (rule.kind) {
    case KeepRule::Kind::Pixels:
        return a.pixels > b.pixels;
    case KeepRule::Kind::Size:
        return a.fileSize > b.fileSize;
    case KeepRule::Kind::Oldest:
    case KeepRule::Kind::Newest: {
        const QDateTime da = dateOf(a);
        const QDateTime db = dateOf(b);
        // A missing date never wins, and a known date beats a missing one.
        if (!da.isValid())
            return false;
        if (!db.isValid())
            return true;
        const bool newest = rule.kind == KeepRule::Kind::Newest;
        if (da != db)
            return newest ? da > db : da < db;
        // Copies of one photo share its date taken; then the copy's own time says which came
        // first.
        if (!a.modified.isValid() || !b.modified.isValid() || a.modified == b.modified)
            return a.modified.isValid() && !b.modified.isValid();
        return newest ? a.modified > b.modified : a.modified < b.modified;
    }
    case KeepRule::Kind::InFolder:
        return inFolder(a.path, rule.argument) && !inFolder(b.path, rule.argument);
    case KeepRule::Kind::NotInFolder:
        // A copy without a path never wins here, even against one inside the folder.
        return !a.path.isEmpty() && !inFolder(a.path, rule.argument) && inFolder(b.path, rule.argument);
    case KeepRule::Kind::ShortestPath:
        // A known path beats an unknown one, and two unknown paths tie.
        return !a.path.isEmpty() && (b.path.isEmpty() || a.path.size() < b.path.size());
    case KeepRule::Kind::NoCopyName:
        return !a.name.isEmpty() && !hasCopyMark(a.name) && hasCopyMark(b.name);
    case KeepRule::Kind::Format:
        return sameFormat(extensionOf(a.name), rule.argument) && !sameFormat(extensionOf(b.name), rule.argument);
    }
    return false;
}

} // namespace

// Each rule narrows the remaining candidates to those that nothing beats. The first rule that
// leaves a single candidate decides. With no rules the loop never runs, and the result is the
// first candidate with rule -1.
KeepChoice chooseKeeper(const QList<KeepCandidate> &candidates, const KeepRules &rules)
{
    if (candidates.isEmpty())
        return {};
    QList<qsizetype> left;
    for (qsizetype i = 0; i < candidates.size(); ++i)
        left.append(i);
    for (qsizetype r = 0; r < rules.size(); ++r) {
        // The candidates that no other candidate beats, in their order.
        QList<qsizetype> winners;
        for (const qsizetype i : std::as_const(left)) {
            // A better candidate replaces the group, and one the group's head does not beat joins
            // it. Pixels of 12, 16 and 16 leave candidates 1 and 2 for the next rule.
            if (winners.isEmpty() || better(rules[r], candidates[i], candidates[winners.first()]))
                winners = {i};
            else if (!better(rules[r], candidates[winners.first()], candidates[i]))
                winners.append(i);
        }
        left = winners;
        if (left.size() == 1)
            return {left.first(), r};
    }
    // Every rule tied: the first remaining candidate in the group's order is kept.
    return {left.first(), rules.size() - 1};
}
