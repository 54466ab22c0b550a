# Third-party libraries. The setup script builds SQLite and libmaxminddb for the
# cross toolchain into VANTREL_DEPS_PREFIX; a native Windows build finds them as
# installed packages (vcpkg, MSYS2) through the usual CMAKE_PREFIX_PATH.

# The setup script keys the prefix by how the libraries were built. A build folder configured
# against an earlier prefix keeps what it found there in its cache, so a new prefix makes
# them be looked up again; otherwise the build would go on with the old libraries.
if(NOT "${VANTREL_DEPS_PREFIX}" STREQUAL "${VANTREL_FOUND_DEPS_PREFIX}")
    unset(SQLite3_INCLUDE_DIR CACHE)
    unset(SQLite3_LIBRARY CACHE)
    unset(maxminddb_DIR CACHE)
    set(VANTREL_FOUND_DEPS_PREFIX "${VANTREL_DEPS_PREFIX}" CACHE INTERNAL "Where the dependencies were found")
endif()

# ON CONFLICT DO UPDATE without a conflict target needs 3.35.
find_package(SQLite3 3.35 REQUIRED)
# The recovery extension of the same build (ext/recover), for damaged history databases.
if(NOT EXISTS "${SQLite3_INCLUDE_DIRS}/sqlite3recover.h")
    message(FATAL_ERROR "SQLite in ${SQLite3_INCLUDE_DIRS} lacks its recovery extension (sqlite3recover.h); "
                        "scripts/setup.sh builds SQLite with it")
endif()
find_package(maxminddb CONFIG REQUIRED)

if(BUILD_TESTING)
    if(VANTREL_GOOGLETEST_SOURCE_DIR)
        # Built from source with the project's own toolchain (Debian ships it that way).
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        add_subdirectory(${VANTREL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
        if(NOT TARGET GTest::gtest_main)
            add_library(GTest::gtest ALIAS gtest)
            add_library(GTest::gtest_main ALIAS gtest_main)
            add_library(GTest::gmock ALIAS gmock)
        endif()
    else()
        find_package(GTest CONFIG REQUIRED)
    endif()
endif()
