#pragma once

#include "model/scanmode.h"
#include "scan/imagescanner.h"
#include "scan/keepersuggestion.h"

#include <memory>

class GroupDecisions;
class PhotoLibrary;

// The part of lumasift-scan that decodes images or reads the photo library: the similar
// scanner, the library scanners and the keeper facts that read images. It links Qt
// Gui, libheif with its codecs and SQLite, whose loading alone costs about 8 MiB of resident
// memory and most of the start-up time, so it is built as a module of its own
// (lumasift-scan-images.so) that the program loads the first time a scan needs it. An exact
// scan of a folder runs on Qt Core and libcrypto alone and never loads it.
//
// The module links the same engine as the program; the two only pass values of the engine's
// types across (and scanners, whose code stays in the module, which is never unloaded).
struct LibraryScan
{
    std::shared_ptr<const ImageScanner> scanner; // null when the library cannot be scanned
    std::shared_ptr<PhotoLibrary> library;
    QString error; // why it cannot, when scanner is null
};

struct ImageModule
{
    // A similar scanner of folders; `limit` is how many images it compares, or -1 for all;
    // `partialCopies` turns on the second stage (SimilarityDetector::setVerifiesParts).
    std::shared_ptr<const ImageScanner> (*similarScanner)(qsizetype limit, bool useCache, bool partialCopies);
    // A scanner of the Shotwell library in `mode`, once its access has been checked.
    LibraryScan (*libraryScanner)(ScanMode mode, bool useCache);
    // readKeeperFacts() of keepersuggestion.h for every member: it reads image headers, and
    // decodes pictures with KeeperRead::Pictures.
    QList<KeeperFacts> (*keeperFacts)(const QList<QUrl> &members, PhotoLibrary *library, KeeperRead read);
    // The "not duplicates" decisions in their store (SQLite); `library` answers for library photos.
    std::shared_ptr<GroupDecisions> (*decisions)(std::shared_ptr<PhotoLibrary> library);
};

// The module's entry point, looked up by this name.
extern "C" const ImageModule *lumasiftScanImageModule();
#define LUMASIFT_IMAGE_MODULE_ENTRY "lumasiftScanImageModule"

// Loads the module once (later calls answer the same): from beside the program, as it lies
// in the build tree, or else from where it is installed. nullptr, with the loader's reason in
// `error`, when it cannot be loaded.
const ImageModule *loadImageModule(QString *error);
