/*
 * Maps the four sort options to their display texts and back, and orders duplicate groups by file
 * size or by number of copies. Texts are parsed by checking each entry of allSortOptions() in
 * turn.
 */
#include "sortoption.h"

#include <algorithm>

QString sortOptionText(SortOption option)
{
    switch (option) {
    case SortOption::LargestFirst:
        return QStringLiteral("Largest First");
    case SortOption::SmallestFirst:
        return QStringLiteral("Smallest First");
    case SortOption::MostCopies:
        return QStringLiteral("Most Copies");
    case SortOption::FewestCopies:
        return QStringLiteral("Fewest Copies");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

QList<SortOption> allSortOptions()
{
    return {SortOption::LargestFirst, SortOption::SmallestFirst, SortOption::MostCopies, SortOption::FewestCopies};
}

std::optional<SortOption> sortOptionFromText(const QString &text)
{
    // An option missing from allSortOptions() could not be parsed back from its text.
    for (SortOption option : allSortOptions()) {
        if (sortOptionText(option) == text)
            return option;
    }
    return std::nullopt;
}

QList<DuplicateGroup> sortedGroups(QList<DuplicateGroup> groups, SortOption option)
{
    // Strict comparisons only, so groups that tie are never reported as before each other, and the
    // stable sort keeps their incoming order.
    const auto before = [option](const DuplicateGroup &a, const DuplicateGroup &b) {
        switch (option) {
        case SortOption::LargestFirst:
            return a.fileSize > b.fileSize;
        case SortOption::SmallestFirst:
            return a.fileSize < b.fileSize;
        case SortOption::MostCopies:
            // The copy count is the number of file URLs in the group.
            return a.fileURLs.size() > b.fileURLs.size();
        case SortOption::FewestCopies:
            return a.fileURLs.size() < b.fileURLs.size();
        }
        return false;
    };
    // Sorts the by-value copy; for sizes 10, 30, 10 with LargestFirst the result is 30, 10, 10,
    // with the two tens in their original order.
    std::stable_sort(groups.begin(), groups.end(), before);
    return groups;
}
