#include "photolibrary.h"

#include "shotwelllibrary.h"

#include <mutex>

namespace {
std::mutex s_mutex;
std::shared_ptr<PhotoLibrary> s_shared;
} // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared()
{
    std::lock_guard lock(s_mutex);
    // Until another library is set, the application sees the desktop's (see defaultPhotoLibrary).
    if (!s_shared)
        s_shared = defaultPhotoLibrary();
    return s_shared;
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library)
{
    std::lock_guard lock(s_mutex);
    s_shared = std::move(library);
}
