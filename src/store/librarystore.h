#pragma once

#include "itemstore.h"

#include <memory>
#include <mutex>

class PhotoLibrary;

// Photos of the desktop's photo library, named by photo asset URLs. The library is opened the
// first time an operation needs it (opening the desktop's reads its database), and every
// operation answers as for a photo it no longer knows when there is none.
class LibraryStore : public ItemStore
{
public:
    using LibraryOpener = std::function<std::shared_ptr<PhotoLibrary>()>;

    // `open` makes the library when it is first needed; it may return null.
    explicit LibraryStore(LibraryOpener open);

    // The library, opened now when it was not yet. Any thread.
    std::shared_ptr<PhotoLibrary> library() const;
    // Uses `library` from now on. Operations already running finish with the one they had.
    void setLibrary(std::shared_ptr<PhotoLibrary> library);

    bool itemsAreFiles() const override { return false; }
    bool hasQuickPicture() const override { return true; }

    KeeperFacts facts(const QUrl &url, KeeperRead read = KeeperRead::Headers) const override;
    Details details(const QUrl &url) const override;
    QString name(const QUrl &url) const override;
    QString summary(const QUrl &url, const QLocale &locale) const override;
    void picture(const QUrl &url, QSize box, PictureQuality quality, PictureHandler handler) const override;
    PreviewFile previewFile(const QUrl &url, const QString &directory) const override;
    // Deletes the photos that still exist in one change, into the library's own trash. The
    // calling thread waits until the library reports the change's end (it may ask the user),
    // so this belongs on a worker. When the change succeeds every URL with an identifier
    // counts as deleted (also one whose photo was already gone) and maps to itself; a URL
    // without an identifier is left out. A refused change throws BatchError with nothing done.
    FileDeleter::DeletionResult trash(const QList<QUrl> &urls) const override;
    // Always throws: only the photo manager itself can bring a photo back from its trash.
    void restore(const QUrl &trashed, const QUrl &original) const override;

    // "jpg", "png" or "heic", from the type identifier of a library photo's data.
    static QString extensionForTypeIdentifier(const QString &typeIdentifier);

private:
    LibraryOpener m_open;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<PhotoLibrary> m_library;
    mutable bool m_opened = false;
};
