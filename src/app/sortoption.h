#pragma once

#include "model/duplicategroup.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The orders the results screen offers, in the order its sort menu lists them. The display
// text is also the option's identity.
namespace SortOptions {
Q_NAMESPACE
enum class SortOption { LargestFirst, SmallestFirst, MostCopies, FewestCopies };
Q_ENUM_NS(SortOption)
} // namespace SortOptions

using SortOption = SortOptions::SortOption;

QString sortOptionText(SortOption option);
// Matches the display texts exactly; any other text is no option.
std::optional<SortOption> sortOptionFromText(const QString &text);
QList<SortOption> allSortOptions();

// The groups in the option's order. Groups that compare equal keep the order they came in,
// so ties stay in the order the scan (or the last deletion) published them.
QList<DuplicateGroup> sortedGroups(QList<DuplicateGroup> groups, SortOption option);
