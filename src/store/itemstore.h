#pragma once

#include "files/filedeleter.h"
#include "scan/keepersuggestion.h"

#include <QImage>
#include <QList>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

// Where an item of the results lives, and everything that depends on it: a file in a folder,
// or a photo in the desktop's photo library. Each kind has a store; ItemStores picks the store
// for a URL. A store answers for the URLs of its own kind only.
//
// Threads: every operation may be called from any thread, several at once. Those that read or
// move items (facts, details, picture, previewFile, trash, restore) do slow work and must not be called
// on the UI thread; name and summary read one item's attributes and are quick.
class ItemStore
{
public:
    enum class PictureQuality { Quick, Final };
    // A picture of an item, or a null image and the reason. May be called on another thread
    // than the request's, and more than once for a quick picture (callers keep the first).
    using PictureHandler = std::function<void(const QImage &image, const QString &error)>;

    // A file the preview can open for an item: the item's own file, or a private copy the
    // store wrote (`written`; the caller deletes it). `url` is the item's own URL with `error`
    // set when no file could be made.
    struct PreviewFile
    {
        QUrl url;
        bool written = false;
        QString error;
    };

    // What the comparison shows about an item beyond the keeper rules' facts.
    struct Details
    {
        KeeperFacts facts;     // dimensions, size, modification time, path; `taken` from EXIF when it says
        QString format;        // "JPEG", "HEIF", ...; empty when the bytes are no format we read
        QString camera;        // make and model from EXIF; empty when unknown
        friend bool operator==(const Details &, const Details &) = default;
    };

    virtual ~ItemStore() = default;

    // Whether the items are files of their own that other programs can open by their URL.
    virtual bool itemsAreFiles() const = 0;
    // Whether a quick, lower-quality picture can come before the final one.
    virtual bool hasQuickPicture() const = 0;

    // What the keeper rules compare; what cannot be read stays unknown.
    // With KeeperRead::Pictures the picture is read through too (its damage).
    virtual KeeperFacts facts(const QUrl &url, KeeperRead read = KeeperRead::Headers) const = 0;
    // The facts, the format and the camera, read from the item's headers and its EXIF block
    // (the library's own facts for a library photo, with its original file's EXIF). Slow: the
    // whole file may be read.
    virtual Details details(const QUrl &url) const = 0;
    // The name a message gives the item: a file's name, a library photo's file name as it was
    // imported. Empty when the item is not known.
    virtual QString name(const QUrl &url) const = 0;
    // The multi-line summary a card shows ("Name: …\nPath: …").
    virtual QString summary(const QUrl &url, const QLocale &locale) const = 0;
    // A picture of the item that covers `box` (its aspect ratio kept, never larger than the
    // item), with its orientation applied.
    virtual void picture(const QUrl &url, QSize box, PictureQuality quality, PictureHandler handler) const = 0;
    // A file the preview can show; a private copy goes into `directory`.
    virtual PreviewFile previewFile(const QUrl &url, const QString &directory) const = 0;

    // Moves the items to their trash: each URL that went mapped to where the item now is.
    // Throws FileDeleter::BatchError at the first failure, with what had gone before it.
    virtual FileDeleter::DeletionResult trash(const QList<QUrl> &urls) const = 0;
    // Puts a trashed item back where it was; never replaces anything there. Throws ServiceError.
    virtual void restore(const QUrl &trashed, const QUrl &original) const = 0;
};
