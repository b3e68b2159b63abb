// The image module of lumasift-scan (see imagemodule.h). Built as a shared module; nothing in
// the program itself refers to these functions but through the table.

#include "imagemodule.h"

#include "image/featureprint.h"
#include "photos/photolibraryscanner.h"
#include "photos/shotwelllibrary.h"
#include "scan/decisionstore.h"
#include "scan/similaritydetector.h"

namespace {

// Builds a SimilarityDetector at the feature-print threshold; a negative limit, the -1 that stands
// for all images, becomes SimilarityDetector::noLimit, and any other value is passed on as it
// stands.
std::shared_ptr<const ImageScanner> similarScanner(qsizetype limit, bool useCache, bool partialCopies)
{
    auto detector = std::make_shared<SimilarityDetector>(FeaturePrint::similarityThreshold);
    detector->setLimit(limit < 0 ? SimilarityDetector::noLimit : limit);
    detector->setUseCache(useCache);
    detector->setVerifiesParts(partialCopies);
    return detector;
}

// Access is checked before any scanner exists: Restricted or Denied returns no scanner and no
// library, with the access reason as the error; any other status gives a PhotoLibraryScanner
// sharing the same library object, which is returned too.
LibraryScan libraryScanner(ScanMode mode, bool useCache)
{
    auto shotwell = std::make_shared<ShotwellLibrary>();
    const ShotwellLibrary::Access access = shotwell->access();
    if (access.status == PhotoAuthorizationStatus::Restricted || access.status == PhotoAuthorizationStatus::Denied)
        return {nullptr, nullptr, access.reason};
    auto scanner = std::make_shared<PhotoLibraryScanner>(mode, shotwell);
    scanner->setUseCache(useCache);
    return {scanner, shotwell, QString()};
}

// One entry per member, in the members' order.
QList<KeeperFacts> keeperFactsOf(const QList<QUrl> &members, PhotoLibrary *library, KeeperRead read)
{
    QList<KeeperFacts> facts;
    facts.reserve(members.size());
    for (const QUrl &url : members)
        facts.append(readKeeperFacts(url, library, read));
    return facts;
}

std::shared_ptr<GroupDecisions> decisions(std::shared_ptr<PhotoLibrary> library)
{
    return std::make_shared<DecisionStore>(DecisionStore::defaultPath(), std::move(library));
}

} // namespace

// The table is built on the first call and every call returns its same address; its initialisers
// follow the order of ImageModule's fields.
extern "C" __attribute__((visibility("default"))) const ImageModule *lumasiftScanImageModule()
{
    static const ImageModule module{similarScanner, libraryScanner, keeperFactsOf, decisions};
    return &module;
}
