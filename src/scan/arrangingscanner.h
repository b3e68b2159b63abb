#pragma once

#include "groupdecisions.h"
#include "imagescanner.h"
#include "keeprules.h"
#include "referencefolders.h"

#include <functional>
#include <memory>

class PhotoLibrary;

// A scanner whose groups come out as they are shown: each group's keeper first (the keep rules
// decide, a member in a reference folder always wins), groups made only of reference members
// left out, and groups the user decided are not duplicates set aside while their files are
// unchanged. The inner scanner runs first; the arrangement then reads the members' facts on
// the same thread: a file's attributes for byte-identical groups (their pictures are one),
// headers, EXIF dates and the whole picture (its damage) for look-alike groups, the library's
// rows for library photos.
class ArrangingScanner : public ImageScanner
{
public:
    struct Policy
    {
        ReferenceFolders references;
        KeepRules rules = defaultKeepRules();
        // Opens the decisions on the scan's thread; none leaves every group shown.
        std::function<std::shared_ptr<GroupDecisions>()> decisions;
        // Answers for library photos; none for a folder scan.
        std::shared_ptr<PhotoLibrary> library;
        // Told of the groups set aside as not duplicates, on the scan's thread.
        std::function<void(const QList<DuplicateGroup> &)> onHidden;
    };

    ArrangingScanner(std::shared_ptr<const ImageScanner> inner, Policy policy);

    QList<DuplicateGroup> run(const QUrl &directory, const ProgressSink &report,
                              const ScanControl &control) const override;
    QList<DuplicateGroup> runFolders(const QList<QUrl> &directories, const ProgressSink &report,
                                     const ScanControl &control) const override;

    // The arrangement alone, over groups already found.
    QList<DuplicateGroup> arrange(const QList<DuplicateGroup> &groups, const ScanControl &control) const;

private:
    std::shared_ptr<const ImageScanner> m_inner;
    Policy m_policy;
};
