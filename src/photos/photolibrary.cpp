#include "photolibrary.h"

#include "memoryphotolibrary.h"

#include <mutex>

namespace {
std::mutex s_mutex;
std::shared_ptr<PhotoLibrary> s_shared;
} // namespace

std::shared_ptr<PhotoLibrary> PhotoLibrary::shared()
{
    std::lock_guard lock(s_mutex);
    // Until a real library is set, the application sees an empty one rather than none.
    if (!s_shared)
        s_shared = std::make_shared<MemoryPhotoLibrary>();
    return s_shared;
}

void PhotoLibrary::setShared(std::shared_ptr<PhotoLibrary> library)
{
    std::lock_guard lock(s_mutex);
    s_shared = std::move(library);
}
