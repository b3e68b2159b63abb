#include "appviewmodel.h"

void AppViewModel::toggleSelection(const QUrl &url)
{
    Q_UNUSED(url)
}

void AppViewModel::keepOnly(const QUrl &keep, const DuplicateGroup &group)
{
    Q_UNUSED(keep)
    Q_UNUSED(group)
}

void AppViewModel::selectAllDuplicates(const DuplicateGroup &group)
{
    Q_UNUSED(group)
}
