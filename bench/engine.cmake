# The engine of an existing Lumasift build tree, as the imported target lumasift_bench_engine,
# for benchmarks that build on their own so that the product build stays as it is. Include it
# after project(); pass -DLUMASIFT_BUILD=<build tree>.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
endif()

set(LUMASIFT_BUILD "" CACHE PATH "build tree of Lumasift holding the engine library")
if(NOT EXISTS ${LUMASIFT_BUILD}/src/liblumasift_engine.a)
    message(FATAL_ERROR "build the engine first: ninja -C <build> lumasift_engine, then pass -DLUMASIFT_BUILD=<build>")
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)

add_library(lumasift_bench_engine INTERFACE)
target_include_directories(lumasift_bench_engine INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../src)
target_link_libraries(lumasift_bench_engine INTERFACE
    ${LUMASIFT_BUILD}/src/liblumasift_engine.a
    ${LUMASIFT_BUILD}/src/image/liblumasift_heifplugin.a
    Qt6::Core Qt6::Gui OpenSSL::Crypto SQLite::SQLite3 PkgConfig::LIBHEIF)
# The similarity scan's second stage (image/localfeatures.cpp), in engines that have it.
foreach(module core features2d calib3d)
    find_library(LUMASIFT_OPENCV_${module} opencv_${module})
    if(LUMASIFT_OPENCV_${module})
        target_link_libraries(lumasift_bench_engine INTERFACE ${LUMASIFT_OPENCV_${module}})
    endif()
endforeach()
