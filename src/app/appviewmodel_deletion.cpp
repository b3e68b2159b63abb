#include "appviewmodel.h"

void AppViewModel::deleteSelectedFiles()
{
}

void AppViewModel::deleteFile(const QUrl &url, const DuplicateGroup &group)
{
    Q_UNUSED(url)
    Q_UNUSED(group)
}

void AppViewModel::undoLastDeletion()
{
}
