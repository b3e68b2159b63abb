#pragma once

#include "itemstore.h"

#include <memory>
#include <mutex>

class FileStore;
class LibraryStore;
class PhotoLibrary;

// The stores of the two kinds of item, and the one place that tells the kinds apart: storeFor()
// picks the store that answers for a URL. The application makes one and hands it to whatever
// reads, shows or moves items; tests put in stores and libraries of their own.
//
// Threads: storeFor(), trash() and restore() may be called from any thread. The setters may be
// called at any time; an operation already running keeps the store it started with.
class ItemStores
{
public:
    enum class Kind { File, LibraryPhoto };

    // Files, and the desktop's photo library, opened when a library item first needs it.
    ItemStores();
    // Files, and `library` (which may be null: no library).
    explicit ItemStores(std::shared_ptr<PhotoLibrary> library);
    ~ItemStores();

    // The kind of item a URL names: a photo asset URL names a library photo; anything else a file.
    static Kind kindOf(const QUrl &url);

    std::shared_ptr<ItemStore> storeFor(const QUrl &url) const;

    // The photo library: the desktop's, opened now when it was not yet, or the one set.
    std::shared_ptr<PhotoLibrary> library() const;
    void setLibrary(std::shared_ptr<PhotoLibrary> library);
    // Puts in the store that answers for files (tests use one that waits or fails).
    void setFileStore(std::shared_ptr<ItemStore> store);

    // Moves the items to their trash: the library's photos first, in one change, then the files
    // in list order. A refused library change fails the call before any file moves. Each URL
    // that went maps to where its item now is; a URL that is missing did not go. Throws
    // FileDeleter::BatchError at the first failure, with everything that went before it.
    FileDeleter::DeletionResult trash(const QList<QUrl> &urls) const;
    // Moves one item to its trash and returns where it now is. Throws ServiceError: the item's
    // own error, or NoTrashedURL when it did not go and nothing says why (a library photo that
    // is gone, a URL that names no photo).
    QUrl trashOne(const QUrl &url) const;
    // Puts one trashed item back where it was. Throws ServiceError.
    void restore(const QUrl &trashed, const QUrl &original) const;

private:
    std::shared_ptr<ItemStore> fileStore() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<ItemStore> m_files;
    std::shared_ptr<LibraryStore> m_library;
};
