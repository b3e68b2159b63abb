#pragma once

#include "model/duplicategroup.h"

#include <QStringList>

#include <memory>

class GroupDecisions;
class PhotoLibrary;

// The "not duplicates" decisions on the command line: groups the user decided on are left
// out of the output, and counted. The store's SQLite lives in the image module, which is only
// loaded when there is a store to read.
class HiddenGroups
{
public:
    // `enabled` false (--all-groups) hides nothing. `library` answers for library photos.
    HiddenGroups(bool enabled, std::shared_ptr<PhotoLibrary> library);
    ~HiddenGroups();

    bool hides(const DuplicateGroup &group);
    // The line on standard error that says how many groups were left out, if any, or why the
    // decisions could not be read.
    void report() const;

private:
    std::shared_ptr<GroupDecisions> m_decisions;
    QString m_error;
    qsizetype m_hidden = 0;
};

// --not-duplicates FILE FILE...: records that the files are not duplicates. Returns the exit
// status: 0 when recorded, 1 when a file or the store cannot be used.
int recordNotDuplicates(const QStringList &files);
