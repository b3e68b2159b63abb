/*
 * Decides, per URL, which of two stores answers, and splits a trash batch between them. The file
 * store is read and swapped under m_mutex, so a caller keeps the store it got even after
 * setFileStore(). trash() runs the library's photos before the files and merges both results.
 */
#include "itemstores.h"

#include "filestore.h"
#include "librarystore.h"

#include "model/photoasseturl.h"
#include "photos/shotwelllibrary.h"

ItemStores::ItemStores()
    : m_files(std::make_shared<FileStore>()), m_library(std::make_shared<LibraryStore>(defaultPhotoLibrary))
{
}

// The library store gets no opener, so it never opens the desktop's library; the given one, even
// null, is set at once.
ItemStores::ItemStores(std::shared_ptr<PhotoLibrary> library)
    : m_files(std::make_shared<FileStore>()), m_library(std::make_shared<LibraryStore>(nullptr))
{
    m_library->setLibrary(std::move(library));
}

ItemStores::~ItemStores() = default;

ItemStores::Kind ItemStores::kindOf(const QUrl &url)
{
    return isPhotoAssetURL(url) ? Kind::LibraryPhoto : Kind::File;
}

std::shared_ptr<ItemStore> ItemStores::storeFor(const QUrl &url) const
{
    if (kindOf(url) == Kind::LibraryPhoto)
        return m_library;
    return fileStore();
}

std::shared_ptr<ItemStore> ItemStores::fileStore() const
{
    std::lock_guard lock(m_mutex);
    return m_files;
}

std::shared_ptr<PhotoLibrary> ItemStores::library() const
{
    return m_library->library();
}

void ItemStores::setLibrary(std::shared_ptr<PhotoLibrary> library)
{
    m_library->setLibrary(std::move(library));
}

void ItemStores::setFileStore(std::shared_ptr<ItemStore> store)
{
    std::lock_guard lock(m_mutex);
    // A null store puts back a fresh FileStore, so storeFor() never hands out null for a file.
    m_files = store ? std::move(store) : std::make_shared<FileStore>();
}

FileDeleter::DeletionResult ItemStores::trash(const QList<QUrl> &urls) const
{
    QList<QUrl> photos;
    QList<QUrl> files;
    for (const QUrl &url : urls)
        (kindOf(url) == Kind::LibraryPhoto ? photos : files).append(url);

    FileDeleter::DeletionResult result;
    if (!photos.isEmpty())
        result = m_library->trash(photos);
    if (files.isEmpty())
        return result;
    // When a file fails, the BatchError is rebuilt so its deleted set holds the library's photos
    // plus the files that went before the failure, keeping the failed URL.
    try {
        result.insert(fileStore()->trash(files));
    } catch (const FileDeleter::BatchError &error) {
        // The library's photos went before the files: the caller learns of them too.
        FileDeleter::DeletionResult gone = result;
        gone.insert(error.deleted());
        throw FileDeleter::BatchError(error, std::move(gone), error.failedURL());
    }
    return result;
}

QUrl ItemStores::trashOne(const QUrl &url) const
{
    const FileDeleter::DeletionResult result = trash({url});
    const auto found = result.constFind(url);
    // A URL missing from the result did not go, yet nothing was thrown; that becomes NoTrashedURL.
    if (found == result.cend())
        throw ServiceError(FileDeleter::errorDomain(), FileDeleter::NoTrashedURL,
                           QStringLiteral("Deletion failed to return trashed URL"));
    return *found;
}

void ItemStores::restore(const QUrl &trashed, const QUrl &original) const
{
    storeFor(original)->restore(trashed, original);
}
