# The libraries of a Windows build. Debian has no mingw-w64 builds of them,
# so the header-only ones are taken from the build machine's headers (Boost,
# fmt, CLI11, xxHash: the same versions as the Linux build), with Boost.JSON and
# Boost.URL compiled once from their own sources, and GoogleTest is built
# from Debian's sources. Digests and HTTPS are the system's own (platform).
set(MG_CROSS_HEADERS ${CMAKE_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${MG_CROSS_HEADERS})
# Only these folders and files of /usr/include: the build machine's C library headers
# must never be seen by the cross compiler.
foreach(folder boost fmt CLI xxhash.h)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${MG_CROSS_HEADERS}/${folder} SYMBOLIC)
endforeach()

# Windows 10 is the oldest system the programs run on.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${MG_CROSS_HEADERS})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

add_library(mg_boost_sources STATIC ${PROJECT_SOURCE_DIR}/cmake/windows/boost_sources.cpp)
target_link_libraries(mg_boost_sources PUBLIC Boost::headers)
add_library(Boost::json ALIAS mg_boost_sources)
add_library(Boost::url ALIAS mg_boost_sources)

add_library(fmt::fmt-header-only INTERFACE IMPORTED)
target_include_directories(fmt::fmt-header-only SYSTEM INTERFACE ${MG_CROSS_HEADERS})
target_compile_definitions(fmt::fmt-header-only INTERFACE FMT_HEADER_ONLY)

set(CLI11_INCLUDE_DIR ${MG_CROSS_HEADERS})

if(MARROWGATE_TESTS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its own project names the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
