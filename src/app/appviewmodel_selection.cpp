#include "appviewmodel.h"

// Each insertion or removal is its own change, so observers hear of every element touched.

void AppViewModel::toggleSelection(const QUrl &url)
{
    if (m_selectedFiles.contains(url))
        removeSelection(url);
    else
        insertSelection(url);
}

void AppViewModel::keepOnly(const QUrl &keep, const DuplicateGroup &group)
{
    for (const QUrl &member : group.fileURLs) {
        if (member != keep)
            insertSelection(member);
    }
    removeSelection(keep);
}

void AppViewModel::selectAllDuplicates(const DuplicateGroup &group)
{
    // The first member is the one kept; its own mark is left as it is.
    for (qsizetype i = 1; i < group.fileURLs.size(); ++i)
        insertSelection(group.fileURLs[i]);
}
