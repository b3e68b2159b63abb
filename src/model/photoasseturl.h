#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A library asset is named by photos://asset?id=<local identifier>. Only buildPhotoURL makes
// such URLs; readers tell them from file URLs by the scheme alone.
QUrl buildPhotoURL(const QString &localIdentifier);

bool isPhotoAssetURL(const QUrl &url);

// The decoded value of the first "id" query item, or nothing when there is none or it is empty.
std::optional<QString> photoAssetIdentifier(const QUrl &url);

// The placeholder the view model hands to the library scanner in place of a folder.
QUrl photoLibraryPlaceholderURL();
